// The setup hook: update, agent data directory, agent thread, main window, in that order.
#include "setup.h"

#include <string>

#include "agent_notice.h"
#include "pardex/agent.h"
#include "pardex/thread_start.h"
#include "permission_rule.h"
#include "plugins/updater_plugin.h"
#include "run_update.h"
#include "velmora/fatal.h"

namespace shell {

// When the folder lookup fails, the relative path resolves against the process's working
// directory.
std::filesystem::path agent_data_dir(const framework::AppHandle& app) {
  auto folder = app.app_local_data_dir();
  if (!folder) return "pardex";
  return folder.value() / "pardex";
}

namespace {

// The launch moves into the thread's closure, so the thread owns the handle and path. The notice
// callback keeps its own copy of the handle for each report.
void start_agent_thread(AgentLaunch launch) {
  std::string error;
  const bool started = pardex::start_detached_thread(
      [launch = std::move(launch)]() {
        pardex::run_agent_server(launch.data_dir,
                                 [app = launch.app_handle](pardex::AgentNotice notice) {
                                   on_agent_notice(app, notice);
                                 });
      },
      error);
  // A thread that cannot be started ends the process, with the text start_detached_thread left in
  // error.
  if (!started) velmora::fatal_stop("failed to spawn thread", error);
}

}  // namespace

framework::Status create_main_window(framework::AppHandle& app) {
  const auto& windows = app.config().windows;
  // An empty window list ends the process rather than returning an error.
  if (windows.empty()) {
    velmora::fatal_stop("index out of bounds", "the window list is empty but the index is 0");
  }
  auto builder = framework::WindowBuilder::from_config(app, windows.front());
  if (!builder) return framework::Error{builder.error()};
  // Both hooks are set on the builder before build, so they are in place when the window is
  // created.
  builder.value().on_page_load(on_main_page_load);
  builder.value().on_permission_request(grant_trusted_origin_permission);
  auto window = builder.value().build();
  if (!window) return framework::Error{window.error()};
  return framework::Status::success();
}

framework::Status setup_shell(framework::AppHandle& app) {
  // Whatever the update routine reports, start-up goes on. When it installs an update, the
  // process ends inside it.
  if (auto settings = framework::app_updater_settings(app)) {
    (void)run_update(settings.value());
  }

  // The agent starts only after the update routine returns, so an installing update ends the
  // process before the agent ever runs. The window is created last.
  start_agent_thread(AgentLaunch{app, agent_data_dir(app)});
  return create_main_window(app);
}

}  // namespace shell
