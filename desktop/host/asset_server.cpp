/*
 * Answers the web view's requests for the application's own scheme. A request is first checked for
 * its origin, then its decoded path goes either to the read tickets, which stream a file, or to
 * the packaged assets, which are unpacked into memory. Both routes end in respond(), which sets
 * the status and headers and finishes the request; fail() finishes it with an error instead. The
 * ReadTickets object given at registration comes back as the callback's data pointer.
 */
#include "asset_server.h"

#include <string>
#include <string_view>

#include <libsoup/soup.h>

#include "app_config.h"
#include "asset_table.h"
#include "origin.h"

namespace quarnix::desktop {

namespace {

void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The response holds its own reference to the stream, so the caller still has to drop its own. The
// content type is set without parameters, "text/html; charset=utf-8" becoming "text/html", while
// the header keeps the full text.
void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, guint status,
             const char* reason, const std::string& type, bool page) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  std::string mime = type.substr(0, type.find(';'));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (page) {
    std::string policy(kContentSecurityPolicy);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  // This call takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_ticket(WebKitURISchemeRequest* request, ReadTickets& tickets, std::string_view path) {
  if (auto ticket = tickets.redeem(path)) {
    respond(request, ticket->stream, ticket->size, 200, "OK", "application/octet-stream", false);
    g_object_unref(ticket->stream);
    return;
  }
  static constexpr char kUnknown[] = "read ticket unknown or already used";
  // The text has static storage, so the stream needs no free function; the size leaves out the
  // terminating NUL.
  GInputStream* body = g_memory_input_stream_new_from_data(kUnknown, sizeof kUnknown - 1, nullptr);
  respond(request, body, sizeof kUnknown - 1, 404, "Not Found", "text/plain; charset=utf-8", false);
  g_object_unref(body);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const char* address = webkit_uri_scheme_request_get_uri(request);
  // The same test the navigation check makes, so that whatever the window
  // may show is also served.
  if (!is_own_origin(address)) {
    fail(request, "unknown host");
    return;
  }
  GUri* uri = g_uri_parse(address, G_URI_FLAGS_ENCODED, nullptr);
  // The path arrives percent-encoded; samples may have spaces or non-ASCII
  // letters in their names.
  gchar* path = g_uri_unescape_string(g_uri_get_path(uri), nullptr);
  g_uri_unref(uri);

  // Unescaping returns null for a malformed escape such as "%zz"; the path is then empty.
  std::string url_path = path ? path : "";
  g_free(path);
  // Tickets must be tested before the assets: a spent ticket would otherwise fall through to the
  // page and look like a success, instead of getting its 404.
  if (url_path.rfind(kReadTicketPrefix, 0) == 0) {
    serve_ticket(request, *static_cast<ReadTickets*>(data), url_path);
    return;
  }

  const AssetTable& table = packaged_assets();
  const PackedAsset* asset = find_asset(table, url_path);
  // Anything not packaged is answered with the page and a success status:
  // the page tells a missing sample apart by its content, not by a status.
  if (!asset) asset = find_asset(table, kPagePath);
  auto bytes = asset ? unpack_asset(table, *asset) : std::nullopt;
  if (!bytes) {
    fail(request, "packaged asset is missing or corrupt");
    return;
  }

  // The stream may be read after this function returns, so the bytes move to the heap and are
  // deleted when the last reference to the GBytes goes.
  auto* owned = new std::vector<unsigned char>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  std::string type(asset->content_type);
  respond(request, stream, gint64(g_bytes_get_size(body)), 200, "OK", type,
          type.rfind("text/html", 0) == 0);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

// The context keeps a bare pointer to the tickets with no destroy callback, so they must outlive
// every request it serves.
void register_asset_scheme(WebKitWebContext* context, ReadTickets& tickets) {
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &tickets, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quarnix::desktop
