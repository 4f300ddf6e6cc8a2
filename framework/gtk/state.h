// What the GTK implementation keeps behind the application handle and the window handles, and
// the helpers that hand work to the event loop. Internal to the framework.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app.h"

namespace framework::detail {

struct AppState {
  ~AppState() {
    if (loop != nullptr) g_main_loop_unref(loop);
  }

  AppContext context;
  SetupHook setup;

  std::mutex mutex;  // guards `windows` and `cleanup`
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
  std::vector<std::function<void()>> cleanup;
  std::atomic<bool> cleaned_up{false};

  std::atomic<bool> loop_ended{false};
  // Main thread only.
  GMainLoop* loop = nullptr;
  int open_windows = 0;
  int exit_code = 0;
};

struct WindowState {
  std::string label;
  std::weak_ptr<AppState> app;
  std::atomic<bool> alive{false};
  PageLoadHandler page_load;
  PermissionHandler permission;
  // Main thread only; null once the window is destroyed.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string pending_navigation;  // address of the navigation the web view is deciding on
};

bool is_main_thread();

// Hands `work` to the event loop of the main thread; false when it could not be handed over.
// Work handed over is run in the order it was handed.
bool post_to_loop(std::function<void()> work);

// Runs `work` on the event loop and waits for its result. On the loop's own thread it runs at
// once. A reply channel whose sender is dropped without an answer gives an error.
template <class T>
Result<T> ask_loop(std::function<Result<T>()> work) {
  if (is_main_thread()) return work();
  auto reply = std::make_shared<std::promise<Result<T>>>();
  auto answer = reply->get_future();
  bool handed = post_to_loop([reply, work = std::move(work)]() { reply->set_value(work()); });
  reply.reset();
  if (!handed) return Error{"the event loop is gone"};
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Error{"the reply channel was closed without an answer"};
  }
}

// The class of a WebKit permission request.
PermissionClass classify_permission_request(WebKitPermissionRequest* request);

}  // namespace framework::detail
