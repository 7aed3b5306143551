#include "origin.h"

#include <string>

#include <glib.h>

#include "app_config.h"

namespace quarnix::desktop {

bool is_own_origin(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const std::string scheme(kScheme), host(kHost);
  const char* s = g_uri_get_scheme(parsed);
  const char* h = g_uri_get_host(parsed);
  // Letter case is not part of a scheme or host name, so "QUARNIX://App/"
  // is the page's origin too and must also be served.
  bool own = s && h && g_ascii_strcasecmp(s, scheme.c_str()) == 0 &&
             g_ascii_strcasecmp(h, host.c_str()) == 0 && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return own;
}

}  // namespace quarnix::desktop
