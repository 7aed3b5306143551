#include <utility>

#include "open_dialog.h"

namespace quarnix::desktop {

namespace {

struct PendingDialog {
  GtkFileChooserNative* chooser;
  OpenDialog::Done done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  OpenDialog::Done done = std::move(pending->done);
  g_object_unref(pending->chooser);
  delete pending;
  done(std::move(path));
}

class NativeOpenDialog final : public OpenDialog {
 public:
  void show(GtkWindow* parent, const DialogOptions& options, Done done) override {
    const bool save = options.action == DialogAction::Save;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, FALSE);
    gtk_file_chooser_set_local_only(fc, TRUE);
    if (save) {
      // The dialog itself asks before an existing file is replaced: the host
      // writes over a file only after that answer.
      gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
      gtk_file_chooser_set_current_name(fc, options.suggested_name.c_str());
    }
    for (const FileFilter& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        // Patterns, not MIME types: an IFC file has no registered type on
        // most desktops. Both spellings are listed by the caller because
        // some choosers match case-sensitively.
        std::string pattern = "*." + ext;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      for (const std::string& type : f.mime_types) gtk_file_filter_add_mime_type(filter, type.c_str());
      gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* pending = new PendingDialog{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

}  // namespace

std::unique_ptr<OpenDialog> make_native_open_dialog() {
  return std::make_unique<NativeOpenDialog>();
}

}  // namespace quarnix::desktop
