// The application on GTK: building it (event loop, facilities), running the loop with the
// setup hook, the handle's operations, and handing work to the loop from other threads.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gtk/state.h"
#include "velmora/fatal.h"

namespace framework {

namespace detail {

// On Linux the main thread's kernel thread id equals the process id, so comparing gettid with
// getpid tells whether this is the main thread.
bool is_main_thread() {
  return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

namespace {

// Returning G_SOURCE_REMOVE makes each posted function run at most once; GLib then calls
// drop_posted to delete it.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// May be called from any thread. The heap copy of `work` belongs to the source, and the default
// context keeps its own reference after our unref. A zero id means the source was not attached,
// and false is returned.
bool post_to_loop(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)),
                        drop_posted);
  guint id = g_source_attach(source, nullptr);
  g_source_unref(source);
  return id != 0;
}

}  // namespace detail

using detail::AppState;

AppHandle::AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

const AppContext& AppHandle::context() const {
  return state_->context;
}
const Config& AppHandle::config() const {
  return state_->context.config;
}
const PackageInfo& AppHandle::package_info() const {
  return state_->context.package;
}

// Looked up under the state mutex. A label that is unknown, or whose window is no longer alive,
// gives nullopt.
std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->windows.find(label);
  if (found == state_->windows.end() || !found->second->alive) return std::nullopt;
  return WebviewWindow(found->second);
}

void AppHandle::on_cleanup(std::function<void()> work) const {
  std::lock_guard lock(state_->mutex);
  state_->cleanup.push_back(std::move(work));
}

// The exchange lets only the first caller run the steps. The list is swapped out under the mutex,
// but the steps run without it, so a step may take the mutex; work registered after the swap is
// never run.
void AppHandle::cleanup_before_exit() const {
  if (state_->cleaned_up.exchange(true)) return;
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(state_->mutex);
    work.swap(state_->cleanup);
  }
  for (auto& step : work) step();
}

// Never returns: it runs the cleanup, flushes every C stream, then ends the process.
void AppHandle::exit(int code) const {
  cleanup_before_exit();
  std::fflush(nullptr);
  std::exit(code);
}

// The lambda holds its own shared_ptr to the state, so the state outlives this handle. loop_ended
// is checked again on the loop because it may end before the work runs. run_return returns the
// exit_code set here.
void AppHandle::request_exit(int code) const {
  auto state = state_;
  if (state->loop_ended) return;
  detail::post_to_loop([state, code]() {
    if (state->loop_ended || !g_main_loop_is_running(state->loop)) return;
    state->exit_code = code;
    g_main_loop_quit(state->loop);
  });
}

bool AppHandle::on_main_thread() const {
  return detail::is_main_thread();
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// Plugins are set up in the order they were added, each with its entry from config.plugins or a
// static null Json. Plugins without a setup function are skipped. The first failing plugin ends
// the build, and later plugins are never set up.
Result<App> AppBuilder::build(AppContext context) {
  if (!detail::is_main_thread()) {
    return Error{"the event loop can only be created on the main thread"};
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"cannot open the display: GTK could not be initialised"};
  }
  auto state = std::make_shared<AppState>();
  state->context = std::move(context);
  state->setup = std::move(setup_);
  state->loop = g_main_loop_new(nullptr, FALSE);
  AppHandle handle(state);
  const Json& all_settings = state->context.config.plugins;
  static const Json no_settings;
  for (auto& plugin : plugins_) {
    const Json& settings = all_settings.is_object() && all_settings.contains(plugin.name)
                               ? all_settings.at(plugin.name)
                               : no_settings;
    if (!plugin.setup) continue;
    Status status = plugin.setup(handle, settings);
    if (!status) {
      return Error{"failed to set up plugin \"" + plugin.name + "\": " + status.error()};
    }
  }
  return App(handle);
}

// The startup work is posted before the loop runs, so it is the loop's first task. The hook is
// moved out of the state so it runs once. loop_ended, set after the loop returns, makes a second
// call an error.
Result<int> App::run_return() {
  if (!detail::is_main_thread()) {
    return Error{"the event loop can only run on the main thread"};
  }
  auto state = handle_.state();
  if (state->loop_ended) return Error{"the event loop of this application has already ended"};
  // Once the loop runs: the windows marked for creation at start, then the setup hook.
  detail::post_to_loop([handle = handle_]() mutable {
    for (const auto& config : handle.config().windows) {
      if (!config.create) continue;
      auto builder = WindowBuilder::from_config(handle, config);
      auto window =
          builder ? builder.value().build() : Result<WebviewWindow>(Error{builder.error()});
      if (!window) {
        velmora::fatal_stop("Failed to setup app",
                            "cannot create window \"" + config.label + "\": " + window.error());
      }
    }
    auto hook = std::move(handle.state()->setup);
    if (!hook) return;
    Status status = hook(handle);
    if (!status) {
      velmora::fatal_stop("Failed to setup app",
                          "error encountered during setup hook: " + status.error());
    }
  });
  g_main_loop_run(state->loop);
  state->loop_ended = true;
  int code = state->exit_code;
  // Whatever is still queued for the loop is served now, so no thread waits forever for a
  // reply; work for windows that are gone reports that.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  return code;
}

// A failure to run is fatal; otherwise the process exits with the loop's code, running the cleanup
// first, so this never returns.
void App::run() {
  Result<int> code = run_return();
  if (!code) velmora::fatal_stop("cannot run the event loop", code.error());
  handle_.exit(code.value());
}

}  // namespace framework
