#include "shell.h"

#include <string>

#include "allowed_paths.h"
#include "app_config.h"
#include "asset_server.h"
#include "asset_table.h"
#include "page_bridge.h"

namespace quarnix::desktop {

namespace {

void set_window_icon(GtkWindow* window) {
  const AssetTable& resources = host_resources();
  const PackedAsset* icon = find_asset(resources, kIconPath);
  if (!icon) return;
  auto bytes = unpack_asset(resources, *icon);
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

bool keep_text_actions(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (action != WEBKIT_CONTEXT_MENU_ACTION_COPY && action != WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) > 0;
}

Shell::Shell(GtkApplication* app, OpenDialog& dialog) {
  // Ephemeral: the application keeps no cache, cookies or storage on disk.
  context_ = webkit_web_context_new_ephemeral();
  register_asset_scheme(context_, tickets_);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download), this);

  content_ = webkit_user_content_manager_new();
  // The bridge and its channel live in a script world of their own; the page's
  // world gets only the port-backed `invoke` (see page_bridge.h).
  const std::string script = with_oversized_check(kBridgeScript);
  const std::string page_script = with_oversized_check(kPageBridgeScript);
  const std::string channel(kBridgeChannel), world(kBridgeWorld);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);
  WebKitUserScript* front = webkit_user_script_new(
      page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, front);
  webkit_user_script_unref(front);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, channel.c_str(),
                                                                         world.c_str());
  const std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-webgl", TRUE, nullptr);
  const std::string product(kProductName), version(kVersion);
  webkit_settings_set_user_agent_with_application_details(settings, product.c_str(), version.c_str());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-begin", G_CALLBACK(on_own_drag_begin), this);
  g_signal_connect(view_, "drag-end", G_CALLBACK(on_own_drag_end), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);

  window_ = GTK_WINDOW(app ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title(kWindowTitle), label(kWindowLabel);
  gtk_widget_set_name(GTK_WIDGET(window_), label.c_str());
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  GdkGeometry limits{};
  limits.min_width = kWindowMinWidth;
  limits.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, TRUE);
  set_window_icon(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_ref(view_);
  // The window may be closed (and destroyed) before the shell goes away.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));

  commands_ = std::make_unique<NativeCommands>(label, window_, dialog, tickets_);

  const std::string page(kPageUrl);
  webkit_web_view_load_uri(view_, page.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

Shell::~Shell() {
  forget_drag();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(context_, this);
  if (window_) {
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A file dropped on a page that does not take the drop turns into a
      // navigation to that file; it is refused here like any other origin.
      if (is_own_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        ++self->refused_navigations_;
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      ++self->refused_navigations_;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Nothing is ever downloaded: a response the view cannot show is dropped.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<Shell*>(data)->commands_->handle(value, reply);
  return TRUE;
}


// The web view gives the page its drag events, but leaves the drop's file
// list empty for files dragged in from outside. The host therefore notes the
// local file being dragged and, once it is dropped, lets the page's bridge
// complete the drop with that file (the page only gets it if it took the drop).
//
// Only a drag from outside the application is the user handing over a file.
// A drag that starts in the view carries whatever the page's script put in it
// (a script can offer "file:///etc/passwd" as its URI list), so such a drop
// grants nothing. Two independent signs mark a drag as the application's own:
// GTK names the source widget of any drag whose source is in this process
// (for a drag from another program there is none), and the view itself
// reports beginning a drag, from drag-begin until drag-end. Either suffices.
bool Shell::drag_from_inside(GdkDragContext* context) const {
  return own_drag_ || (context && gtk_drag_get_source_widget(context) != nullptr);
}

void Shell::on_own_drag_begin(GtkWidget*, GdkDragContext*, gpointer self) {
  static_cast<Shell*>(self)->own_drag_ = true;
}

void Shell::on_own_drag_end(GtkWidget*, GdkDragContext*, gpointer self) {
  static_cast<Shell*>(self)->own_drag_ = false;
}

// The file a drag offers is noted with the drag it belongs to and granted only
// when that very drag is dropped: a drag that crosses the window and ends
// elsewhere leaves nothing behind that a later drop (of text, say) could hand
// over.
void Shell::follow_drag(GdkDragContext* context) {
  if (context == drag_context_) return;
  forget_drag();
  drag_context_ = context ? GDK_DRAG_CONTEXT(g_object_ref(context)) : nullptr;
}

void Shell::forget_drag() {
  dragged_file_.clear();
  dropped_ = false;
  if (drag_context_) g_object_unref(drag_context_);
  drag_context_ = nullptr;
}

void Shell::on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                         guint, guint, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (self->drag_from_inside(context)) {
    self->forget_drag();
    ++self->refused_inside_drops_;
    return;
  }
  self->follow_drag(context);
  self->dragged_file_.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    if (uris[0]) {
      if (gchar* file = g_filename_from_uri(uris[0], nullptr, nullptr)) {
        self->dragged_file_ = file;
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  if (self->dropped_) self->hand_drop_to_page();
}

gboolean Shell::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint,
                             gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (self->drag_from_inside(context)) {
    self->forget_drag();
    return FALSE;
  }
  self->follow_drag(context);
  self->dropped_ = true;
  if (!self->dragged_file_.empty()) self->hand_drop_to_page();
  return FALSE;
}

// The path goes to the bridge as an argument of the call, never as part of its
// text: any name the platform allows arrives as it is (in its display form
// when it is not UTF-8, see page_path).
void Shell::hand_drop_to_page() {
  std::string file = std::move(dragged_file_);
  forget_drag();
  if (file.empty()) return;
  ++dropped_files_;
  commands_->allow_dropped(file);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "path", g_variant_new_string(page_path(file).c_str()));
  const std::string hook(kBridgeDropHook), world(kBridgeWorld);
  webkit_web_view_call_async_javascript_function(view_, hook.c_str(), -1, g_variant_builder_end(&args),
                                                 world.c_str(), nullptr, nullptr, nullptr, nullptr);
}


void Shell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Shell*>(self)->page_loaded_ = true;
}

// The page's process can die under a model too large for its memory. The
// window then shows the start page again instead of staying blank; the model
// is lost, the application is not.
void Shell::on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (!self->page_loaded_) return;
  self->page_loaded_ = false;
  ++self->page_restarts_;
  const std::string page(kPageUrl);
  webkit_web_view_load_uri(view, page.c_str());
}


gboolean Shell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer) {
  // Returning true shows no menu at all.
  return keep_text_actions(menu) ? FALSE : TRUE;
}

// Nothing is ever saved: a download, however it was started (a link's menu,
// a page's download attribute), is cancelled before it writes anything.
void Shell::on_download(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  ++static_cast<Shell*>(self)->refused_downloads_;
  webkit_download_cancel(download);
}

}  // namespace quarnix::desktop
