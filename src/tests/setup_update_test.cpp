// The setup hook's start-up update in a real application under Xvfb: the time-outs that reach
// the update check and the package download when the shell starts as the program does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "agent_notice.h"
#include "app_config.h"
#include "framework/app.h"
#include "loopback_http.h"
#include "own_loopback_environment.h"
#include "plugins/updater_plugin.h"
#include "setup.h"
#include "tls_test_server.h"
#include "updater_fixtures.h"
#include "window_driver.h"

namespace {

// The setup hook also starts the agent on port 9100: in a network namespace of the test's own
// where the system allows one; elsewhere ctest's port lock keeps tests apart.
const auto* const own_loopback =
    ::testing::AddGlobalTestEnvironment(new velmora::testing::OwnLoopbackEnvironment);

TEST(SetupShell, StartUpUpdateBoundsTheCheckAndTheDownloadWithItsTimeouts) {
  TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);  // the agent's data folder goes there
  UpdateTestBed bed;
  // A newer version is offered, but its package is not there: the download fails at once and
  // the start-up goes on to the agent and the window.
  const std::string package = bed.server->url("/packages/absent.msi");
  bed.server->set_reply("/offer", {200, UpdateTestBed::offer("9.0.0", package, "x"), {}, {}});
  testing_support::LoopbackHttpServer page;
  page.page("/", "<!doctype html><title>kassa</title>");

  std::vector<std::string> requests;  // "URL time-out", on the event loop's thread
  velmora::UpdaterTestSeam seam;
  seam.ca_file = bed.ca_file().string();
  seam.on_request = [&](const std::string& url, std::optional<std::chrono::milliseconds> timeout) {
    requests.push_back(url + " " +
                       (timeout ? std::to_string(timeout->count()) + "ms" : "unbounded"));
  };
  framework::AppContext context = shell::generated_context(shell::packaged_assets());
  context.config.windows.at(0).url = framework::external_url(page.url("/")).value();
  context.config.plugins["updater"]["endpoints"] =
      framework::Json::array({bed.server->url("/offer")});
  auto app = framework::AppBuilder()
                 .plugin(framework::updater_plugin(seam))
                 .setup(shell::setup_shell)
                 .build(std::move(context));
  ASSERT_TRUE(app) << app.error();

  framework::AppHandle handle = app.value().handle();
  const int code = testing_support::run_scenario(app.value(), [&] {
    testing_support::wait_until([&] { return shell::main_webview_window(handle).has_value(); });
    if (auto window = shell::main_webview_window(handle)) (void)window->close();
  });
  EXPECT_EQ(code, 0) << "the window came and closed";
  EXPECT_EQ(requests, (std::vector<std::string>{bed.server->url("/offer") + " 4000ms",
                                                package + " 120000ms"}));
}

}  // namespace
