// Web-view windows on GTK 3 and WebKitGTK: building one from a configuration entry, its
// page-load and permission signals, its reload keys, and the operations other code performs on
// it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gtk/state.h"

namespace framework {

using detail::AppState;
using detail::WindowState;

namespace {

Status window_gone() {
  return Error{"the window has been destroyed"};
}

// The window holds only a weak reference to the application, so this is null once the AppState has
// been destroyed.
std::shared_ptr<AppState> app_of(const WindowState& window) {
  return window.app.lock();
}

// Used as a quick check before any work is handed to the loop. It is false when the application is
// gone or its loop has ended.
bool loop_alive(const WindowState& window) {
  auto app = app_of(window);
  return app && !app->loop_ended;
}

// Runs `work` with the live window on the event loop and waits for its status.
Status on_window(const std::shared_ptr<WindowState>& state,
                 std::function<Status(WindowState&)> work) {
  // The caller checks here so it can fail without a round trip. The lambda checks again on the
  // loop, because the window may be destroyed after the work was posted and before it runs.
  if (!state->alive || !loop_alive(*state)) return window_gone();
  // The bool is only a carrier, because ask_loop needs a value type. A failed Status from `work`
  // becomes an error here and is turned back into a Status below.
  Result<bool> done = detail::ask_loop<bool>([state, work = std::move(work)]() -> Result<bool> {
    if (!state->alive || state->window == nullptr) return Error{window_gone().error()};
    Status status = work(*state);
    if (!status) return Error{status.error()};
    return true;
  });
  if (!done) return Error{done.error()};
  return Status::success();
}

// Signal handlers get the window's state through a shared pointer that their connection owns.
std::shared_ptr<WindowState> state_of(gpointer data) {
  // The shared pointer is copied, so the handler holds its own reference for the whole call, even
  // while the connection's reference is being released.
  return *static_cast<std::shared_ptr<WindowState>*>(data);
}

void handle_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto state = state_of(data);
  // Without a handler, or once the window is dead, nothing is reported and pending_navigation is
  // left untouched.
  if (!state->page_load || !state->alive) return;
  PageLoadPayload payload;
  if (event == WEBKIT_LOAD_STARTED) {
    payload.event = PageLoadEvent::Started;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    payload.event = PageLoadEvent::Finished;
  } else {
    // Other load events, such as redirected and committed, return before the clear below. The
    // address recorded by decide-policy therefore lasts until the next started or finished event.
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  payload.url = uri != nullptr ? uri : "";
  // A load that a page starts is announced before the web view takes on its address; the
  // navigation decision that preceded it names the address.
  if (event == WEBKIT_LOAD_STARTED && !state->pending_navigation.empty()) {
    payload.url = state->pending_navigation;
  }
  // Cleared on both started and finished, so an address recorded for one load is not reported for
  // a later one.
  state->pending_navigation.clear();
  // The callback gets a new handle that shares this window's state.
  WebviewWindow window(state);
  state->page_load(window, payload);
}

gboolean handle_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer data) {
  // Only navigation actions record an address; new-window and response decisions leave it
  // unchanged. For example, a click on a link to /b records /b, and the following LOAD_STARTED
  // reports /b even though the view's URI is still the old page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    state_of(data)->pending_navigation = uri != nullptr ? uri : "";
  }
  return FALSE;  // the web view decides as usual
}

gboolean handle_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                   gpointer data) {
  auto self = state_of(data);
  // Returning FALSE passes the request on to WebKit's default handling, as Undecided does below.
  if (!self->permission || !self->alive) return FALSE;
  WebviewWindow window(self);
  // After allow or deny, TRUE tells WebKit the request has been answered, so no other handler sees
  // it.
  switch (self->permission(window, detail::classify_permission_request(request))) {
    case PermissionAnswer::Allow:
      webkit_permission_request_allow(request);
      return TRUE;
    case PermissionAnswer::Deny:
      webkit_permission_request_deny(request);
      return TRUE;
    case PermissionAnswer::Undecided:
      break;
  }
  return FALSE;
}

// F5 and Ctrl+R: the web view's reload keys, as the Windows web view has them by default.
bool is_reload_key(const GdkEventKey& event) {
  // The default mask drops lock modifiers such as Caps Lock and Num Lock, so F5 with Num Lock on
  // still counts. Because Shift is kept, Ctrl+Shift+R does not match.
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  if (event.keyval == GDK_KEY_F5) return modifiers == 0;
  // Both keyvals are accepted, because Caps Lock turns r into R.
  return (event.keyval == GDK_KEY_r || event.keyval == GDK_KEY_R) && modifiers == GDK_CONTROL_MASK;
}

// Runs after the web view's own key handling, so it sees only the keys that the page left
// unhandled: a page may keep a reload key for itself. An error page reloads the address that
// failed, so a page that could not be loaded can be tried again from the keyboard.
gboolean handle_key_left_by_page(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto state = state_of(data);
  // FALSE lets the key go on to the window's other handlers.
  if (!state->alive || state->view == nullptr || !is_reload_key(*event)) return FALSE;
  webkit_web_view_reload(state->view);
  return TRUE;
}

void handle_destroy(GtkWidget*, gpointer data) {
  auto state = state_of(data);
  // The state is marked dead before anything else, so queued work and later signal handlers treat
  // the window as gone. The widget pointers are cleared because the widgets are being torn down.
  state->alive = false;
  state->window = nullptr;
  state->view = nullptr;
  auto app = state->app.lock();
  if (!app) return;
  {
    std::lock_guard lock(app->mutex);
    auto found = app->windows.find(state->label);
    // The entry is erased only when it holds this very state, so an entry for another window with
    // the same label is left alone.
    if (found != app->windows.end() && found->second == state) app->windows.erase(found);
  }
  // Closing the last open window quits the loop. For example, with two windows, the first destroy
  // leaves 1 and the second reaches 0 and quits.
  if (--app->open_windows == 0 && app->loop != nullptr) g_main_loop_quit(app->loop);
}

void drop_window_state(gpointer data, GClosure*) {
  // Destroy notify for each connection: it frees the heap-allocated shared_ptr that build created
  // for that connection, dropping one reference to the state.
  delete static_cast<std::shared_ptr<WindowState>*>(data);
}

void apply_icon(GtkWindow* window, const std::optional<Icon>& icon) {
  // The icon is applied only when both sides are positive and the buffer holds exactly width ×
  // height × 4 bytes (for example, 1024 bytes for 16×16). Otherwise the window keeps GTK's default
  // icon.
  if (!icon || icon->width <= 0 || icon->height <= 0 ||
      icon->rgba.size() != static_cast<size_t>(icon->width) * icon->height * 4) {
    return;
  }
  // g_bytes_new copies the pixels, and the pixbuf holds its own reference to the bytes, so
  // releasing ours right away is fine.
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                icon->height, icon->width * 4);
  g_bytes_unref(bytes);
  // The window takes its own reference to the pixbuf, so ours is released next.
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

WebKitWebView* make_web_view(const WindowConfig& config) {
  WebKitWebView* view;
  if (config.incognito) {
    // An ephemeral context keeps no website data on disk. The view holds its own reference to it,
    // so releasing ours does not end the context.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_unref(context);
  } else {
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  // Pages may ask for camera and microphone; the permission handler decides.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Developer extras are off when devtools is not set.
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (config.background_color) {
    GdkRGBA color;
    // A colour string GDK cannot parse is ignored, and the view keeps its default background.
    if (gdk_rgba_parse(&color, config.background_color->c_str())) {
      webkit_web_view_set_background_color(view, &color);
    }
  }
  return view;
}

}  // namespace

WebviewWindow::WebviewWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

const std::string& WebviewWindow::label() const {
  return state_->label;
}

Status WebviewWindow::evaluate_script(std::string script) const {
  // Fire-and-forget: the caller only learns whether the work could be handed over, not whether the
  // script ran.
  if (!state_->alive || !loop_alive(*state_)) return window_gone();
  bool handed = detail::post_to_loop([state = state_, script = std::move(script)]() {
    // If the window died between posting and running, the script is dropped without any report.
    if (!state->alive || state->view == nullptr) return;
    // The result callback is null, so the completion value is discarded.
    webkit_web_view_evaluate_javascript(state->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  if (!handed) return Error{"the event loop is gone"};
  return Status::success();
}

namespace {

using ResultCallback = std::function<void(Result<std::string>)>;

void on_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the callback allocated in evaluate_script_with_result, so it is freed on
  // both the error path and the success path.
  std::unique_ptr<ResultCallback> callback(static_cast<ResultCallback*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::string text = error != nullptr ? error->message : "script evaluation failed";
    g_clear_error(&error);
    (*callback)(Error{text});
    return;
  }
  // The completion value is serialised as JSON with no indentation. When jsc_value_to_json gives
  // null, the text "null" is passed on.
  gchar* json = jsc_value_to_json(value, 0);
  std::string text = json != nullptr ? json : "null";
  g_free(json);
  g_object_unref(value);
  (*callback)(text);
}

}  // namespace

Status WebviewWindow::evaluate_script_with_result(std::string script,
                                                  ResultCallback on_result) const {
  if (!state_->alive || !loop_alive(*state_)) return window_gone();
  bool handed = detail::post_to_loop(
      [state = state_, script = std::move(script), on_result = std::move(on_result)]() mutable {
        // A window destroyed after posting still gets an answer: the callback receives the
        // window-gone error on the loop's thread.
        if (!state->alive || state->view == nullptr) {
          on_result(Error{window_gone().error()});
          return;
        }
        webkit_web_view_evaluate_javascript(
            state->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
            nullptr, on_script_finished, new ResultCallback(std::move(on_result)));
      });
  if (!handed) return Error{"the event loop is gone"};
  return Status::success();
}

Result<std::string> WebviewWindow::current_url() const {
  if (!state_->alive || !loop_alive(*state_)) return Error{window_gone().error()};
  // Unlike evaluate_script, this blocks the caller until the loop answers. On the main thread the
  // lambda runs at once.
  return detail::ask_loop<std::string>([state = state_]() -> Result<std::string> {
    if (!state->alive || state->view == nullptr) return Error{window_gone().error()};
    const char* uri = webkit_web_view_get_uri(state->view);
    // A view that has not started loading anything has no URI.
    if (uri == nullptr) return Error{"the web view has no address yet"};
    return std::string(uri);
  });
}

Result<WindowInfo> WebviewWindow::info() const {
  if (!state_->alive || !loop_alive(*state_)) return Error{window_gone().error()};
  return detail::ask_loop<WindowInfo>([state = state_]() -> Result<WindowInfo> {
    if (!state->alive || state->window == nullptr) return Error{window_gone().error()};
    GtkWindow* window = state->window;
    WindowInfo info;
    const char* title = gtk_window_get_title(window);
    info.title = title != nullptr ? title : "";
    gtk_window_get_size(window, &info.size.width, &info.size.height);
    gtk_window_get_default_size(window, &info.default_size.width, &info.default_size.height);
    // The minimum size is read back from the size request, so it reads -1 on each side that was
    // never set.
    gtk_widget_get_size_request(GTK_WIDGET(window), &info.min_size.width, &info.min_size.height);
    info.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    info.resizable = gtk_window_get_resizable(window);
    info.decorated = gtk_window_get_decorated(window);
    info.maximized = gtk_window_is_maximized(window);
    info.active = gtk_window_is_active(window);
    // A GdkWindow exists only once the window is realised. Before that, minimized stays false.
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
      info.minimized = (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    return info;
  });
}

Status WebviewWindow::unminimize() const {
  // Like the other operations below, this blocks until the loop has run the lambda, and it fails
  // when the window is already gone.
  return on_window(state_, [](WindowState& state) {
    gtk_window_deiconify(state.window);
    return Status::success();
  });
}

Status WebviewWindow::show() const {
  return on_window(state_, [](WindowState& state) {
    gtk_widget_show(GTK_WIDGET(state.window));
    return Status::success();
  });
}

Status WebviewWindow::set_focus() const {
  return on_window(state_, [](WindowState& state) {
    // Presenting raises the window and asks for focus, and also shows it if it is hidden.
    gtk_window_present(state.window);
    return Status::success();
  });
}

Status WebviewWindow::minimize() const {
  return on_window(state_, [](WindowState& state) {
    gtk_window_iconify(state.window);
    return Status::success();
  });
}

Status WebviewWindow::close() const {
  return on_window(state_, [](WindowState& state) {
    // Destroying the widget emits "destroy" at once, so handle_destroy marks the state dead and
    // quits the loop if this was the last window.
    gtk_widget_destroy(GTK_WIDGET(state.window));
    return Status::success();
  });
}

WindowBuilder::WindowBuilder(const AppHandle& app, WindowConfig config)
    : app_(app.state()), config_(std::move(config)) {}

Result<WindowBuilder> WindowBuilder::from_config(const AppHandle& app, const WindowConfig& config) {
  if (config.label.empty()) return Error{"a window needs a label"};
  // This is an early check only. build checks again under the mutex, because another window with
  // this label could be built in between.
  if (app.get_webview_window(config.label)) {
    return Error{"a window with the label \"" + config.label + "\" already exists"};
  }
  return WindowBuilder(app, config);
}

WindowBuilder& WindowBuilder::on_page_load(PageLoadHandler handler) {
  page_load_ = std::move(handler);
  return *this;
}

WindowBuilder& WindowBuilder::on_permission_request(PermissionHandler handler) {
  permission_ = std::move(handler);
  return *this;
}

Result<WebviewWindow> WindowBuilder::build() {
  // GTK widgets may only be created on the main thread, and this also keeps open_windows on that
  // thread.
  if (!detail::is_main_thread()) return Error{"windows can only be built on the main thread"};
  if (app_->loop_ended) return Error{"the event loop of this application has ended"};
  std::optional<std::string> asset;
  // An App address is resolved to asset content before any state is registered, so a missing asset
  // leaves nothing behind.
  if (config_.url.kind == WindowUrl::Kind::App) {
    asset = app_->context.assets.get(config_.url.text);
    if (!asset) return Error{"asset not found: " + config_.url.text};
  }

  auto state = std::make_shared<WindowState>();
  state->label = config_.label;
  state->app = app_;
  state->page_load = std::move(page_load_);
  state->permission = std::move(permission_);
  {
    std::lock_guard lock(app_->mutex);
    auto found = app_->windows.find(config_.label);
    // A dead entry under this label is replaced; a live one refuses the build.
    if (found != app_->windows.end() && found->second->alive) {
      return Error{"a window with the label \"" + config_.label + "\" already exists"};
    }
    // The entry is registered while alive is still false. It turns true only once the widgets are
    // attached further down.
    app_->windows.insert_or_assign(config_.label, state);
  }

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config_.title.c_str());
  gtk_window_set_default_size(window, config_.size.width, config_.size.height);
  if (config_.min_size) {
    gtk_widget_set_size_request(GTK_WIDGET(window), config_.min_size->width,
                                config_.min_size->height);
  }
  if (config_.max_size) {
    // Zero-initialised: only the max fields are read, because only GDK_HINT_MAX_SIZE is passed.
    GdkGeometry geometry{};
    geometry.max_width = config_.max_size->width;
    geometry.max_height = config_.max_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }
  if (config_.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config_.position) gtk_window_move(window, config_.position->x, config_.position->y);
  gtk_window_set_resizable(window, config_.resizable);
  gtk_window_set_deletable(window, config_.closable);
  gtk_window_set_decorated(window, config_.decorations);
  gtk_window_set_accept_focus(window, config_.focusable);
  gtk_window_set_focus_on_map(window, config_.focus);
  gtk_window_set_keep_above(window, config_.always_on_top);
  gtk_window_set_keep_below(window, config_.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config_.skip_taskbar);
  // Sticking the window makes it appear on every workspace.
  if (config_.visible_on_all_workspaces) gtk_window_stick(window);
  if (config_.maximized) gtk_window_maximize(window);
  if (config_.fullscreen) gtk_window_fullscreen(window);
  apply_icon(window, app_->context.default_window_icon);

  WebKitWebView* view = make_web_view(config_);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  state->window = window;
  state->view = view;
  // Set after the widget pointers, so code that tests alive on the loop finds non-null widgets.
  state->alive = true;
  // Balanced by the decrement in handle_destroy when this window is destroyed.
  ++app_->open_windows;

  // Each signal connection owns a reference to the window's state, so the state outlives the
  // widgets whatever order they are torn down in.
  auto connect = [&](gpointer instance, const char* signal, GCallback callback,
                     GConnectFlags flags = GConnectFlags(0)) {
    // Each connection gets its own heap shared_ptr; drop_window_state deletes it when the
    // connection goes away.
    g_signal_connect_data(instance, signal, callback, new std::shared_ptr<WindowState>(state),
                          drop_window_state, flags);
  };
  connect(window, "destroy", G_CALLBACK(handle_destroy));
  connect(view, "load-changed", G_CALLBACK(handle_load_changed));
  connect(view, "decide-policy", G_CALLBACK(handle_decide_policy));
  connect(view, "permission-request", G_CALLBACK(handle_permission_request));
  connect(view, "key-press-event", G_CALLBACK(handle_key_left_by_page), G_CONNECT_AFTER);

  if (asset) {
    // Asset content is loaded as HTML text instead of by address.
    webkit_web_view_load_html(view, asset->c_str(), nullptr);
  } else {
    webkit_web_view_load_uri(view, config_.url.text.c_str());
  }
  // A hidden window is neither shown nor presented, so focus only takes effect for a visible one.
  if (config_.visible) {
    gtk_widget_show(GTK_WIDGET(window));
    if (config_.focus) gtk_window_present(window);
  }
  return WebviewWindow(state);
}

}  // namespace framework
