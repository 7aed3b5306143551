/*
 * Takes messages from the page, checks that the window may use the named command, and runs it:
 * choose a file, read a chosen file, or save bytes. Arguments are read through Limited, which
 * stops at the first one over its cap, before a dialog is shown or a ticket is issued. A path from
 * the open dialog is added to the allowed paths, and reading depends on that list. Both dialogs
 * answer from a callback, so the reply and the script context are kept alive until then, and they
 * share one flag that lets only one be up.
 */
#include "native_commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "permissions.h"

namespace quarnix::desktop {

namespace {

// Owns one reference to a reply until it is answered.
class Reply {
 public:
  // Takes a reference of its own, so each holder can be destroyed independently of the others and
  // of the caller's pointer.
  explicit Reply(WebKitScriptMessageReply* r) : r_(webkit_script_message_reply_ref(r)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  // Leaves the source null, so only the new holder gives the reference back.
  Reply(Reply&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  ~Reply() {
    if (r_) webkit_script_message_reply_unref(r_);
  }
  WebKitScriptMessageReply* get() const { return r_; }

 private:
  WebKitScriptMessageReply* r_;
};

// The value of `key` on an object, or null when absent (the caller unrefs).
JSCValue* property(JSCValue* object, const char* key) {
  // A null object is accepted because a message without `args` passes null down to the commands,
  // whose readers then see every key as absent.
  if (!object || !jsc_value_is_object(object) || !jsc_value_object_has_property(object, key))
    return nullptr;
  return jsc_value_object_get_property(object, key);
}

std::optional<std::string> string_property(JSCValue* object, const char* key) {
  JSCValue* v = property(object, key);
  if (!v) return std::nullopt;
  std::optional<std::string> out;
  // A value of another type gives none, just like a missing key; callers that must tell the two
  // apart look at the property themselves.
  if (jsc_value_is_string(v)) {
    gchar* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  g_object_unref(v);
  return out;
}

bool true_property(JSCValue* object, const char* key) {
  JSCValue* v = property(object, key);
  if (!v) return false;
  // Only a real boolean counts: 1 or the text "true" reads as false.
  bool on = jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  g_object_unref(v);
  return on;
}

// An array's length as the page set it (any number up to 2^32 - 1), read
// before anything loops over it.
double array_length(JSCValue* array) {
  JSCValue* len = jsc_value_object_get_property(array, "length");
  const double n = jsc_value_to_double(len);
  g_object_unref(len);
  return n;
}

// Reads the page's arguments against the caps; the first breach is kept as
// the command's error and everything after it is skipped.
class Limited {
 public:
  explicit Limited(const char* command) : command_(command) {}
  const std::optional<std::string>& error() const { return error_; }

  // The cap counts bytes of UTF-8, not characters: 100 Japanese characters of three bytes each
  // make 300 and break a cap of 256. None can mean absent, not a string or over the cap, so
  // callers check error() before trusting it.
  std::optional<std::string> text(JSCValue* object, const char* key, std::size_t cap) {
    if (error_) return std::nullopt;
    std::optional<std::string> s = string_property(object, key);
    if (s && s->size() > cap) {
      fail(std::string(key) + " is " + std::to_string(s->size()) + " bytes, more than the " +
           std::to_string(cap) + " allowed");
      return std::nullopt;
    }
    return s;
  }

  // The array's items, or none (with the error set) when it has more than `cap`.
  std::optional<std::size_t> count(JSCValue* array, const char* what, std::size_t cap) {
    if (error_) return std::nullopt;
    // A missing value or one that is not an array counts as empty, not as a breach.
    if (!array || !jsc_value_is_array(array)) return 0;
    const double n = array_length(array);
    if (!(n <= double(cap))) {
      fail(std::string(what) + " has " + std::to_string(static_cast<unsigned long long>(n)) +
           " items, more than the " + std::to_string(cap) + " allowed");
      return std::nullopt;
    }
    return std::size_t(n);
  }

  // Items that are not strings are skipped without an error, so the result can be shorter than the
  // array. An item over `cap_bytes` ends the loop, and the items read before it are still
  // returned; the caller has to check error().
  std::vector<std::string> strings(JSCValue* array, const char* what, std::size_t cap_items,
                                   std::size_t cap_bytes) {
    std::vector<std::string> out;
    const std::optional<std::size_t> n = count(array, what, cap_items);
    for (std::size_t i = 0; n && i < *n && !error_; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(array, guint(i));
      if (jsc_value_is_string(item)) {
        gchar* s = jsc_value_to_string(item);
        const std::size_t size = std::strlen(s);
        if (size > cap_bytes)
          fail(std::string("an item of ") + what + " is " + std::to_string(size) +
               " bytes, more than the " + std::to_string(cap_bytes) + " allowed");
        else
          out.emplace_back(s);
        g_free(s);
      }
      g_object_unref(item);
    }
    return out;
  }

 private:
  // Overwrites what is there; the first breach survives because text() and count() return early
  // and the loops stop once an error is set.
  void fail(const std::string& what) { error_ = std::string(command_) + ": " + what; }
  const char* command_;
  std::optional<std::string> error_;
};

// The extension cap holds for each filter separately, so 16 filters of 16 extensions, 256 in all,
// still pass. After a breach the list may be partial and must not be used, which is why
// open_dialog checks the error right after this call.
std::vector<FileFilter> filters_of(JSCValue* args, Limited& limits) {
  std::vector<FileFilter> out;
  JSCValue* list = property(args, "filters");
  if (!list) return out;
  const std::optional<std::size_t> n = limits.count(list, "filters", kMaxDialogFilters);
  for (std::size_t i = 0; n && i < *n && !limits.error(); ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(list, guint(i));
    FileFilter f;
    f.name = limits.text(item, "name", kMaxPageText).value_or("");
    JSCValue* exts = property(item, "extensions");
    f.extensions = limits.strings(exts, "extensions", kMaxFilterExtensions, kMaxPageText);
    if (exts) g_object_unref(exts);
    g_object_unref(item);
    // A filter without extensions would have no pattern to match files by, so it is left out; a
    // missing name only becomes empty text.
    if (!f.extensions.empty()) out.push_back(std::move(f));
  }
  g_object_unref(list);
  return out;
}

void reply_error(const Reply& reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply.get(), text.c_str());
}

// Null is the answer for a cancelled dialog and for a request made while another dialog is up.
void reply_null(const Reply& reply, JSCContext* context) {
  JSCValue* v = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply.get(), v);
  g_object_unref(v);
}

}  // namespace

std::optional<DialogOptions> save_dialog_options(const std::string& suggested_name,
                                                 const std::string& mime_type) {
  // Both separators are cut on whatever the platform: "models\site/Plan.Ifc" becomes "Plan.Ifc". A
  // name that ends in a separator leaves nothing and is refused below.
  const std::size_t cut = suggested_name.find_last_of("/\\");
  std::string name = cut == std::string::npos ? suggested_name : suggested_name.substr(cut + 1);
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("\0", 1)) != std::string::npos)
    return std::nullopt;
  DialogOptions options;
  options.action = DialogAction::Save;
  options.title = kSaveDialogTitle;
  options.suggested_name = name;
  const std::size_t dot = name.find_last_of('.');
  // Needs text on both sides of the last dot. ".profile" and "plan." still get a dialog, but
  // without a filter, and then `mime_type` is not used either.
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
    const std::string ext = name.substr(dot + 1);
    // For "Plan.Ifc" the filter is named "IFC (*.ifc)" and lists Ifc, ifc and IFC; for "plan.ifc"
    // the lowercase spelling equals the original and is listed once.
    std::string lower = ext, upper = ext;
    for (char& c : lower) c = char(g_ascii_tolower(c));
    for (char& c : upper) c = char(g_ascii_toupper(c));
    FileFilter filter;
    filter.name = upper + " (*." + lower + ")";
    // Every spelling, since some choosers match case-sensitively.
    for (const std::string& e : {ext, lower, upper})
      if (std::find(filter.extensions.begin(), filter.extensions.end(), e) == filter.extensions.end())
        filter.extensions.push_back(e);
    if (!mime_type.empty()) filter.mime_types.push_back(mime_type);
    options.filters.push_back(std::move(filter));
  }
  return options;
}

NativeCommands::NativeCommands(std::string window_label, GtkWindow* window, OpenDialog& dialog,
                               ReadTickets& tickets)
    : window_label_(std::move(window_label)), window_(window), dialog_(dialog), tickets_(tickets) {}

void NativeCommands::handle(JSCValue* message, WebKitScriptMessageReply* raw_reply) {
  // Keeps the reply alive for this whole call; each command gets the raw pointer and takes a
  // further reference of its own.
  Reply reply(raw_reply);
  std::optional<std::string> cmd = string_property(message, "cmd");
  // Runs before the name is looked up or quoted in the refusal text, so an overlong name is never
  // echoed back.
  if (cmd && cmd->size() > kMaxPageText) {
    reply_error(reply, "malformed native command: the command name is longer than " +
                           std::to_string(kMaxPageText) + " bytes");
    return;
  }
  if (!cmd) {
    reply_error(reply, "malformed native command: expected {cmd, args}");
    return;
  }
  // The only way to a command: a name that is not granted to this window ends here, before its
  // arguments are looked at.
  std::optional<Command> command = granted_command(window_label_, *cmd);
  if (!command) {
    reply_error(reply, refusal_text(window_label_, *cmd));
    return;
  }
  JSCContext* context = jsc_value_get_context(message);
  // Owned here and released after the switch, while a dialog may still be up. Commands must copy
  // what they need out of `args` before they return.
  JSCValue* args = property(message, "args");
  switch (*command) {
    case Command::OpenDialog:
      open_dialog(context, args, raw_reply);
      break;
    case Command::ReadFile:
      read_file(context, args, raw_reply);
      break;
    case Command::SaveDialog:
      save_dialog(context, args, raw_reply);
      break;
  }
  if (args) g_object_unref(args);
}

void NativeCommands::open_dialog(JSCContext* context, JSCValue* args,
                                 WebKitScriptMessageReply* raw_reply) {
  // Shared because the callback has to hold the reply after this function returns, and a Reply
  // cannot be copied.
  auto reply = std::make_shared<Reply>(raw_reply);
  if (true_property(args, "multiple") || true_property(args, "directory")) {
    reply_error(*reply, "dialog.open: only a single file can be chosen");
    return;
  }
  // Comes before the caps are checked, so while a dialog is up even oversized arguments are
  // answered with null.
  if (dialog_up_) {
    reply_null(*reply, context);
    return;
  }
  Limited limits("dialog.open");
  DialogOptions options;
  options.title = limits.text(args, "title", kMaxPageText).value_or("");
  options.filters = filters_of(args, limits);
  if (limits.error()) {
    reply_error(*reply, *limits.error());
    return;
  }
  // Set before show() because the callback clears it: if the answer came during show(), setting it
  // afterwards would block every later dialog.
  dialog_up_ = true;
  // Matched by the unref at the end of the callback, so the callback has to run exactly once. It
  // also uses `this`, which must still exist when the dialog is answered.
  g_object_ref(context);
  dialog_.show(window_, options,
               [this, context, reply](std::optional<std::string> path) {
                 dialog_up_ = false;
                 if (path) {
                   // Done before the page learns the path, so a read request sent on receiving it
                   // already finds the file allowed.
                   allowed_.allow(*path);
                   JSCValue* v = jsc_value_new_string(context, page_path(*path).c_str());
                   webkit_script_message_reply_return_value(reply->get(), v);
                   g_object_unref(v);
                 } else {
                   reply_null(*reply, context);
                 }
                 g_object_unref(context);
               });
}

void NativeCommands::read_file(JSCContext* context, JSCValue* args,
                               WebKitScriptMessageReply* raw_reply) {
  Reply reply(raw_reply);
  Limited limits("fs.read_file");
  std::optional<std::string> path = limits.text(args, "path", kMaxPathBytes);
  if (limits.error()) {
    reply_error(reply, *limits.error());
    return;
  }
  if (!path) {
    reply_error(reply, "fs.read_file: expected a path string");
    return;
  }
  // The page's string is never used as the file to open: only the path that allowed_ resolves it
  // to goes on as that, and the page's own spelling serves for the texts it is shown.
  std::optional<std::string> file = allowed_.resolve(*path);
  if (!file) {
    reply_error(reply, forbidden_path_text(*path));
    return;
  }
  std::string error;
  std::uint64_t size = 0;
  // Gives either a URL or a filled `error`; `size` is meaningful only in the first case.
  std::optional<std::string> url = tickets_.issue(*file, *path, error, &size);
  if (!url) {
    reply_error(reply, error);
    return;
  }
  // The bridge fetches the bytes from `bytesUrl`, reports its progress
  // against `size`, and fails with `failure` if the file cannot be read to its
  // end.
  JSCValue* result = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* bytes_url = jsc_value_new_string(context, url->c_str());
  JSCValue* failure = jsc_value_new_string(context, ("failed to read " + *path).c_str());
  // Script numbers are doubles, which hold whole numbers exactly up to 2^53.
  JSCValue* total = jsc_value_new_number(context, double(size));
  jsc_value_object_set_property(result, "bytesUrl", bytes_url);
  jsc_value_object_set_property(result, "failure", failure);
  jsc_value_object_set_property(result, "size", total);
  webkit_script_message_reply_return_value(reply.get(), result);
  // The result object holds its own references to its properties, so the local ones are dropped
  // here.
  g_object_unref(total);
  g_object_unref(failure);
  g_object_unref(bytes_url);
  g_object_unref(result);
}

// The bytes arrive as base64 text (see decode_base64). The path comes only
// from the dialog: the page's arguments have no say in where the bytes go.
void NativeCommands::save_dialog(JSCContext* context, JSCValue* args,
                                 WebKitScriptMessageReply* raw_reply) {
  auto reply = std::make_shared<Reply>(raw_reply);
  // Decoded before the dialog opens, so garbled or oversized bytes fail without the user having
  // been asked for a place.
  std::shared_ptr<const Bytes> bytes;
  {
    JSCValue* encoded = property(args, "bytesBase64");
    const bool text = encoded && jsc_value_is_string(encoded);
    gchar* base64 = text ? jsc_value_to_string(encoded) : nullptr;
    if (encoded) g_object_unref(encoded);
    if (!base64) {
      reply_error(*reply, "dialog.save: expected {suggestedName, mimeType?, bytes} with bytes as a Uint8Array");
      return;
    }
    const std::string_view view(base64);
    std::optional<Bytes> decoded;
    // Bounds the size from the text length before any decoding. Four characters carry up to three
    // bytes and padding can hide two of them: 10 bytes encode to 16 characters, which count as 12
    // here. The 2 extra let a file of exactly the limit through, and the decoded size is then
    // compared exactly.
    const bool too_large = view.size() / 4 * 3 > kMaxSaveBytes + 2;
    if (!too_large) decoded = decode_base64(view);
    g_free(base64);
    if (too_large || (decoded && decoded->size() > kMaxSaveBytes)) {
      reply_error(*reply, save_too_large_text());
      return;
    }
    if (!decoded) {
      reply_error(*reply, "dialog.save: the bytes arrived garbled (expected base64 text)");
      return;
    }
    // Held through a shared pointer so that copies of the callback share one buffer instead of
    // duplicating the file's bytes.
    bytes = std::make_shared<const Bytes>(std::move(*decoded));
  }
  std::string mime_type;
  if (JSCValue* mime = property(args, "mimeType")) {
    // Undefined and null both mean that no type was given; any other value that is not a string is
    // an error.
    const bool absent = jsc_value_is_undefined(mime) || jsc_value_is_null(mime);
    if (jsc_value_is_string(mime)) {
      gchar* text = jsc_value_to_string(mime);
      mime_type = text;
      g_free(text);
    }
    const bool bad = !absent && !jsc_value_is_string(mime);
    g_object_unref(mime);
    if (bad) {
      reply_error(*reply, "dialog.save: mimeType must be a string");
      return;
    }
  }
  Limited limits("dialog.save");
  // Called only for its cap check: the text is already in mime_type, and a breach shows up in
  // error() below.
  limits.text(args, "mimeType", kMaxPageText);
  std::optional<std::string> suggested = limits.text(args, "suggestedName", kMaxPathBytes);
  if (limits.error()) {
    reply_error(*reply, *limits.error());
    return;
  }
  std::optional<DialogOptions> options =
      suggested ? save_dialog_options(*suggested, mime_type) : std::nullopt;
  // A missing name and one with no usable last segment get the same error.
  if (!options) {
    reply_error(*reply, "dialog.save: expected a suggestedName string naming a file");
    return;
  }
  // Tested after the arguments, unlike in open_dialog, so a malformed save request gets its error
  // even while a dialog is up.
  if (dialog_up_) {
    reply_null(*reply, context);
    return;
  }
  dialog_up_ = true;
  g_object_ref(context);
  dialog_.show(window_, *options,
               [this, context, reply, bytes](std::optional<std::string> path) {
                 dialog_up_ = false;
                 if (path) {
                   // The grant is made only here, from the dialog's answer, and must come before
                   // the write that uses it up.
                   write_grant_.grant(*path);
                   std::string error;
                   if (write_grant_.write(*path, *bytes, error)) {
                     // The page gets only the last segment: saving to "/home/u/plan.ifc" answers
                     // "plan.ifc", so the chosen folder is not revealed.
                     const std::size_t cut = path->find_last_of('/');
                     const std::string name = cut == std::string::npos ? *path : path->substr(cut + 1);
                     JSCValue* v = jsc_value_new_string(context, name.c_str());
                     webkit_script_message_reply_return_value(reply->get(), v);
                     g_object_unref(v);
                   } else {
                     reply_error(*reply, error);
                   }
                 } else {
                   reply_null(*reply, context);
                 }
                 g_object_unref(context);
               });
}

}  // namespace quarnix::desktop
