// quarnix desktop: one window hosting the packaged viewer page.

#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "app_config.h"
#include "open_dialog.h"
#include "shell.h"

namespace {

using namespace quarnix::desktop;

struct App {
  std::unique_ptr<OpenDialog> dialog = make_native_open_dialog();
  std::unique_ptr<Shell> shell;
};

void on_activate(GtkApplication* app, gpointer data) {
  auto* state = static_cast<App*>(data);
  if (state->shell) {
    gtk_window_present(state->shell->window());
    return;
  }
  state->shell = std::make_unique<Shell>(app, *state->dialog);
}

int fail(const char* reason) {
  std::fprintf(stderr, "%s: %s\n", std::string(kStartFailure).c_str(), reason);
  return 1;
}

}  // namespace

int main() {
  // Nothing is configured at run time: no arguments, no environment switches.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
  const std::string name(kProductName), id(kIdentifier);
  g_set_application_name(name.c_str());
  // Each launch is its own process with its own window.
  GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
  App state;
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &state);
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  state.shell.reset();
  g_object_unref(app);
  if (status != 0) return fail("the application stopped with an error");
  return 0;
}
