// The application's one window: a web view on the packaged page, the bridge
// to the native commands, and the rules that keep the page on its own origin.
#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "native_commands.h"
#include "open_dialog.h"
#include "origin.h"
#include "read_tickets.h"

namespace quarnix::desktop {

class Shell {
 public:
  // Opens the "main" window on the packaged page. With `app` the window
  // belongs to it (the application ends when it closes); a test harness passes
  // null and runs the main loop itself.
  Shell(GtkApplication* app, OpenDialog& dialog);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Navigations refused so far: other origins, dropped files, new windows.
  int refused_navigations() const { return refused_navigations_; }
  // Files dropped on the window so far.
  int dropped_files() const { return dropped_files_; }
  // Drops whose drag started inside the application, refused so far.
  int refused_inside_drops() const { return refused_inside_drops_; }
  // Downloads refused so far.
  int refused_downloads() const { return refused_downloads_; }
  // Times the page was brought back after its web process ended.
  int page_restarts() const { return page_restarts_; }

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_drag_data(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);
  static void on_own_drag_begin(GtkWidget* view, GdkDragContext* context, gpointer self);
  static void on_own_drag_end(GtkWidget* view, GdkDragContext* context, gpointer self);
  bool drag_from_inside(GdkDragContext* context) const;
  void follow_drag(GdkDragContext* context);
  void forget_drag();
  void hand_drop_to_page();
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static void on_download(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self);

  ReadTickets tickets_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<NativeCommands> commands_;
  int refused_navigations_ = 0;
  // The drag over the view (a reference held), the local file it offers, and
  // whether it was dropped before its data arrived.
  GdkDragContext* drag_context_ = nullptr;
  std::string dragged_file_;
  bool dropped_ = false;
  int dropped_files_ = 0;
  // Whether a drag the view began is under way (see Shell::on_drag_data).
  bool own_drag_ = false;
  int refused_inside_drops_ = 0;
  int page_restarts_ = 0;
  int refused_downloads_ = 0;
  // Whether the page finished loading since it was last brought back, so that
  // a page whose process dies while loading is not reloaded in a loop.
  bool page_loaded_ = false;
};

// Leaves only the text actions (copy, select all) in the web view's context
// menu: its other entries reload or leave the page, open or download links.
// False when nothing is left to show.
bool keep_text_actions(WebKitContextMenu* menu);

}  // namespace quarnix::desktop
