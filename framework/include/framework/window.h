// Web-view windows: the builder that makes one from a configuration entry, and the operations
// the shell performs on a window that exists. A WebviewWindow is a cheap, copyable handle that
// any thread may hold; its operations hand their work to the event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/context.h"

namespace framework {

class AppHandle;
class WebviewWindow;

namespace detail {
struct AppState;
struct WindowState;
}  // namespace detail

enum class PageLoadEvent { Started, Finished };

struct PageLoadPayload {
  std::string url;
  PageLoadEvent event = PageLoadEvent::Started;
};

// The framework's classification of a page's permission request. Every request type of the
// web engine without a counterpart here is Unclassified.
enum class PermissionClass : std::uint8_t {
  Unclassified,
  Microphone,
  Camera,
  Geolocation,
  Notifications,
  OtherSensors,
  ClipboardRead,
  MultipleAutomaticDownloads,
  FileReadWrite,
  Autoplay,
  LocalFonts,
  MidiSystemExclusiveMessages,
  WindowManagement,
};

// Undecided leaves the request to the web engine's own default handling.
enum class PermissionAnswer : std::uint8_t { Allow = 0, Deny = 1, Undecided = 2 };

using PageLoadHandler = std::function<void(WebviewWindow&, const PageLoadPayload&)>;
using PermissionHandler = std::function<PermissionAnswer(WebviewWindow&, PermissionClass)>;

// What the window system reports about a window right now.
struct WindowInfo {
  std::string title;
  Size size;          // current size
  Size default_size;  // size when not maximised
  Size min_size;
  bool visible = false;
  bool resizable = false;
  bool decorated = false;
  bool maximized = false;
  bool minimized = false;
  bool active = false;  // has the input focus
};

class WebviewWindow {
 public:
  explicit WebviewWindow(std::shared_ptr<detail::WindowState> state);

  const std::string& label() const;

  // Runs a script in the page. Callable from any thread: the script is handed to the event
  // loop and the caller does not wait. Fails when the window or its event loop is gone.
  Status evaluate_script(std::string script) const;

  // Runs a script and hands its completion value, as JSON text, to `on_result` on the event
  // loop's thread.
  Status evaluate_script_with_result(std::string script,
                                     std::function<void(Result<std::string>)> on_result) const;

  // The address of the top-level document. Served on the event loop through a one-shot reply
  // channel; on the loop's own thread it is served at once.
  Result<std::string> current_url() const;
  Result<WindowInfo> info() const;

  // Window operations, callable from any thread; served on the event loop.
  Status unminimize() const;
  Status show() const;
  Status set_focus() const;
  Status minimize() const;
  Status close() const;

 private:
  std::shared_ptr<detail::WindowState> state_;
};

class WindowBuilder {
 public:
  // Fails when the label is empty or a window with that label already exists.
  static Result<WindowBuilder> from_config(const AppHandle& app, const WindowConfig& config);

  WindowBuilder& on_page_load(PageLoadHandler handler);
  WindowBuilder& on_permission_request(PermissionHandler handler);

  // Creates the window and its web view and starts loading its address. Main thread only.
  // F5 and Ctrl+R reload the page, unless the page handles the key itself.
  Result<WebviewWindow> build();

 private:
  WindowBuilder(const AppHandle& app, WindowConfig config);

  std::shared_ptr<detail::AppState> app_;
  WindowConfig config_;
  PageLoadHandler page_load_;
  PermissionHandler permission_;
};

}  // namespace framework
