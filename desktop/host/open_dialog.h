// The native file dialog (open one existing file, or name a file to save),
// behind a small interface so that a test harness can answer it with a path
// instead of a person.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace quarnix::desktop {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, matched as given
  std::vector<std::string> mime_types;  // also shown, where the desktop knows them
};

enum class DialogAction { Open, Save };

struct DialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  DialogAction action = DialogAction::Open;
  // Save only: the file name the dialog starts with (no folder).
  std::string suggested_name;
};

class OpenDialog {
 public:
  // Receives the chosen file's full path, or none when the user cancelled.
  using Done = std::function<void(std::optional<std::string>)>;

  virtual ~OpenDialog() = default;
  // Shows a dialog over `parent` and calls `done` exactly once, later, from
  // the main loop: for Open, with one existing file; for Save, with the path
  // the user named, an existing file only once the user confirmed replacing it.
  virtual void show(GtkWindow* parent, const DialogOptions& options, Done done) = 0;
};

// The platform's own file chooser.
std::unique_ptr<OpenDialog> make_native_open_dialog();

}  // namespace quarnix::desktop
