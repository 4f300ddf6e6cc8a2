// The application: a builder that collects facilities (plugins) and the setup hook, the built
// application that runs the event loop, and the thread-safe handle that the rest of the program
// passes around.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"
#include "framework/window.h"

namespace framework {

namespace detail {
struct AppState;
}

// A copyable, thread-safe reference to the running application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppState> state);

  const AppContext& context() const;
  const Config& config() const;
  const PackageInfo& package_info() const;

  // The local application-data folder for this application: the user's local data folder
  // joined with the identifier. Fails when the user's folder cannot be determined.
  Result<std::filesystem::path> app_local_data_dir() const;

  // The web-view window with that label, or nothing when there is none (not built yet, or
  // already destroyed).
  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;

  // Adds work to the clean-up that runs once before the process exits.
  void on_cleanup(std::function<void()> work) const;
  // Runs the registered clean-up, once per process; later calls do nothing.
  void cleanup_before_exit() const;

  // Ends the process at once with `code`, after the clean-up.
  [[noreturn]] void exit(int code) const;
  // Asks the event loop to end; `App::run` then exits the process with `code`. Any thread.
  void request_exit(int code) const;

  // True on the thread that runs (or will run) the event loop.
  bool on_main_thread() const;

  std::shared_ptr<detail::AppState> state() const { return state_; }

 private:
  std::shared_ptr<detail::AppState> state_;
};

// A facility of the application: a name, and a set-up that receives its own section of the
// configuration's plugin settings (null when the configuration has none).
struct Plugin {
  std::string name;
  std::function<Status(AppHandle&, const Json& settings)> setup;
};

using SetupHook = std::function<Status(AppHandle&)>;

class App {
 public:
  explicit App(AppHandle handle) : handle_(std::move(handle)) {}

  AppHandle& handle() { return handle_; }

  // Runs the event loop on the main thread; calls the setup hook once when the loop is ready;
  // ends the process with code 0 after the last window has been destroyed. Never returns.
  [[noreturn]] void run();

  // The same loop, but returns the exit code instead of ending the process. Refused on any
  // thread but the main one.
  Result<int> run_return();

 private:
  AppHandle handle_;
};

class AppBuilder {
 public:
  // Facilities are set up in the order they are added.
  AppBuilder& plugin(Plugin plugin);
  AppBuilder& setup(SetupHook hook);

  // Creates the event loop on the main thread (refused on any other), then sets up each
  // facility in order with its settings. Any failure ends building with the error.
  Result<App> build(AppContext context);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
};

}  // namespace framework
