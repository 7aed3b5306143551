// The host side of the page's three native commands. A message from the page
// is `{cmd, args}`; the reply is the command's result or the host's error
// text, which the page shows verbatim.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "allowed_paths.h"
#include "open_dialog.h"
#include "read_tickets.h"
#include "write_grant.h"

namespace quarnix::desktop {

class NativeCommands {
 public:
  NativeCommands(std::string window_label, GtkWindow* window, OpenDialog& dialog,
                 ReadTickets& tickets);

  // Answers one message through `reply` (now, or later for the dialog and the
  // read). The window label is the one this object was made for.
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);

  // A file the user dropped on the window may be read like one chosen in the
  // dialog: dropping it is the same choice.
  void allow_dropped(const std::string& path) { allowed_.allow(path); }

 private:
  void open_dialog(JSCContext* context, JSCValue* args, WebKitScriptMessageReply* reply);
  void read_file(JSCContext* context, JSCValue* args, WebKitScriptMessageReply* reply);
  void save_dialog(JSCContext* context, JSCValue* args, WebKitScriptMessageReply* reply);

  std::string window_label_;
  GtkWindow* window_;
  OpenDialog& dialog_;
  ReadTickets& tickets_;
  AllowedPaths allowed_;
  // Set by the save dialog's answer and used up by the one write that follows.
  WriteGrant write_grant_;
  // One dialog at a time, open or save: a second request while one is up is
  // answered as a cancel at once, so two dialogs never stack over one window.
  bool dialog_up_ = false;
};

// The save dialog's options for the name the page suggests: only its last
// segment (a folder in it would steer the dialog), and a filter for its
// extension and `mime_type`. None when no file name is left.
std::optional<DialogOptions> save_dialog_options(const std::string& suggested_name,
                                                 const std::string& mime_type);

// Caps on what the page sends, checked before anything loops over it or
// hands it on: texts (the command's name, a title, a filter's name, an
// extension, a MIME type), paths, and the dialog's filters and extensions.
inline constexpr std::size_t kMaxPageText = 256;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxDialogFilters = 16;
inline constexpr std::size_t kMaxFilterExtensions = 16;

// The save dialog's title.
inline constexpr const char* kSaveDialogTitle = "名前を付けて保存 / Save as";

}  // namespace quarnix::desktop
