// The framework layer with a real GTK window and WebKit view: building, the setup hook, the
// window's configured values, page loads, scripts from other threads, the address read, the
// reload keys, the permission answers, and the end of the loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "loopback_http.h"
#include "window_driver.h"
#include "x_keyboard.h"

using namespace framework;
using namespace testing_support;

namespace {

// Builds a context with one window entry labelled "main" whose create flag is false, so no window
// exists until a setup hook builds one from this entry. Its 900x700 size and 600x400 minimum are
// what the later info() checks compare against. Plugins is an empty object, so a plugin gets null
// settings unless a test replaces it.
AppContext test_context(const std::string& url) {
  AppContext context;
  context.config.product_name = "Test";
  context.config.identifier = "uz.example.test";
  WindowConfig window;
  window.label = "main";
  window.create = false;
  window.title = "Sinov oynasi";
  window.url = WindowUrl{WindowUrl::Kind::External, url};
  window.size = {900, 700};
  window.min_size = Size{600, 400};
  window.maximized = false;
  context.config.windows.push_back(window);
  context.config.plugins = Json::object();
  return context;
}

// The page served at "/" by most tests; scripts read the paragraph with id x, which holds "hello",
// to tell that this page has loaded.
const char* kPage = "<!doctype html><title>t</title><body><p id=x>hello</p></body>";

}  // namespace

// Building on a worker thread must fail, and the error must name the main thread; it is checked by
// substring, so the rest of the wording may change.
TEST(AppBuilderTest, RefusesToBuildOffTheMainThread) {
  Result<App> built = Error{"not run"};
  std::thread other([&] { built = AppBuilder().build(test_context("about:blank")); });
  other.join();
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("main thread"), std::string::npos) << built.error();
}

TEST(AppBuilderTest, SetsUpPluginsInOrderWithTheirOwnSettings) {
  AppContext context = test_context("about:blank");
  // Settings are found by plugin name, but setup order follows the order plugins were added, not
  // the key order in this JSON, where "second" comes before "first".
  context.config.plugins = Json::parse(R"({"second": {"a": 1}, "first": [true]})");
  std::vector<std::string> calls;
  // Each recorded plugin logs its name and its settings dumped as compact JSON, for example
  // "second={\"a\":1}"; a plugin with no entry in the object, here "none", is handed null.
  auto record = [&](std::string name) {
    return Plugin{name, [&calls, name](AppHandle&, const Json& settings) -> Status {
                    calls.push_back(name + "=" + settings.dump());
                    return Status::success();
                  }};
  };
  auto built = AppBuilder()
                   .plugin(record("first"))
                   .plugin(record("none"))
                   .plugin(record("second"))
                   .build(std::move(context));
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(calls, (std::vector<std::string>{"first=[true]", "none=null", "second={\"a\":1}"}));
}

// Setup stops at the first plugin that fails: its error is wrapped with the plugin's name, and the
// plugin added after it never runs.
TEST(AppBuilderTest, AFailingPluginEndsBuildingWithItsError) {
  bool later_ran = false;
  auto built =
      AppBuilder()
          .plugin(
              {"broken", [](AppHandle&, const Json&) -> Status { return Error{"bad settings"}; }})
          .plugin({"later",
                   [&](AppHandle&, const Json&) -> Status {
                     later_ran = true;
                     return Status::success();
                   }})
          .build(test_context("about:blank"));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "failed to set up plugin \"broken\": bad settings");
  EXPECT_FALSE(later_ran);
}

// An absolute XDG_DATA_HOME is joined with the identifier; a relative, empty or unset one falls
// back to HOME/.local/share. Both variables are saved and restored so later tests in this process
// see the values they had before.
TEST(AppHandleTest, LocalDataFolderFollowsXdgDataHome) {
  auto built = AppBuilder().build(test_context("about:blank"));
  ASSERT_TRUE(built) << built.error();
  AppHandle app = built.value().handle();
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    // A variable that was absent before the test is unset again rather than set to an empty
    // string.
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  };
  auto saved_xdg = saved("XDG_DATA_HOME"), saved_home = saved("HOME");

  setenv("HOME", "/home/kassir", 1);
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(app.app_local_data_dir().value(), "/srv/data/uz.example.test");
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(app.app_local_data_dir().value(), "/home/kassir/.local/share/uz.example.test");
  // An empty value is treated the same as an unset one.
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(app.app_local_data_dir().value(), "/home/kassir/.local/share/uz.example.test");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(app.app_local_data_dir().value(), "/home/kassir/.local/share/uz.example.test");

  restore("XDG_DATA_HOME", saved_xdg);
  restore("HOME", saved_home);
}

// The app is built on the main thread, but run_return called from a worker is refused with an
// error naming the main thread.
TEST(AppRunTest, RefusesToRunOffTheMainThread) {
  auto built = AppBuilder().build(test_context("about:blank"));
  ASSERT_TRUE(built);
  Result<int> ran = Error{"not run"};
  std::thread other([&] { ran = built.value().run_return(); });
  other.join();
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().find("main thread"), std::string::npos);
}

// The whole life of one window: the setup hook builds it from its configuration entry on the
// loop's thread; another thread finds it, runs scripts and reads its address; closing the last
// window ends the loop with code 0.
TEST(AppRunTest, WindowLifecycleFromSetupHookToLastWindowClosed) {
  // Two pages let the test follow a navigation and check one started/finished pair of load events
  // for each.
  LoopbackHttpServer server;
  server.page("/", kPage);
  server.page("/next", "<!doctype html><body><p id=x>next</p></body>");

  // The setup hook and the load handler run on the loop's thread while the scenario runs on a
  // worker. The events list is guarded by its mutex; url_inside_loop is read only after
  // run_scenario has joined the worker and the loop has ended.
  std::atomic<int> setup_calls{0};
  std::atomic<bool> setup_on_main{false};
  std::mutex events_mutex;
  std::vector<std::string> events;
  std::string url_inside_loop;

  auto built =
      AppBuilder()
          .setup([&](AppHandle& app) -> Status {
            ++setup_calls;
            setup_on_main = app.on_main_thread();
            // from_config only prepares a builder; no window is registered under "main" until
            // build() succeeds.
            EXPECT_FALSE(app.get_webview_window("main"));
            auto builder = WindowBuilder::from_config(app, app.config().windows.at(0));
            if (!builder) return Error{builder.error()};
            // Records each load as "started URL" or "finished URL"; the final check expects
            // exactly four events, in order, for the two pages.
            builder.value().on_page_load([&](WebviewWindow& window, const PageLoadPayload& load) {
              std::lock_guard lock(events_mutex);
              events.push_back((load.event == PageLoadEvent::Started ? "started " : "finished ") +
                               load.url);
              // On the loop's own thread the address is served at once.
              if (load.event == PageLoadEvent::Finished) {
                auto url = window.current_url();
                url_inside_loop = url ? url.value() : "error: " + url.error();
              }
            });
            auto window = builder.value().build();
            if (!window) return Error{window.error()};
            // A second window with the same label is refused.
            EXPECT_FALSE(WindowBuilder::from_config(app, app.config().windows.at(0)));
            return Status::success();
          })
          .build(test_context(server.url("/")));
  ASSERT_TRUE(built) << built.error();
  AppHandle app = built.value().handle();

  // The expected code is 0 because closing the last window ends the loop before the worker's
  // fallback request of 100 is sent.
  int code = run_scenario(built.value(), [&] {
    // The window is built inside the setup hook on the loop's thread, so the worker polls until
    // the handle can find it.
    ASSERT_TRUE(wait_until([&] { return app.get_webview_window("main").has_value(); }));
    WebviewWindow window = *app.get_webview_window("main");
    EXPECT_FALSE(app.get_webview_window("other"));

    // Values come back as JSON text, so the expected string carries its quotes.
    ASSERT_EQ(wait_for_value(window, "document.getElementById('x').textContent", "\"hello\""),
              "\"hello\"");
    EXPECT_EQ(window.current_url().value(), server.url("/"));

    // Title and sizes come from the configuration entry; visible, resizable and decorated are not
    // set in test_context, so the true values checked here are the WindowConfig defaults.
    auto info = window.info();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info.value().title, "Sinov oynasi");
    EXPECT_EQ(info.value().default_size, (Size{900, 700}));
    EXPECT_EQ(info.value().min_size, (Size{600, 400}));
    EXPECT_TRUE(info.value().visible);
    EXPECT_TRUE(info.value().resizable);
    EXPECT_TRUE(info.value().decorated);

    // Scripts handed over from this thread run in the page in the order they were handed.
    for (int i = 0; i < 20; ++i) {
      // Each script appends i % 10, so twenty scripts run in order give "0123456789" twice; any
      // reordering would change the string.
      ASSERT_TRUE(
          window.evaluate_script("document.body.dataset.n = (document.body.dataset.n || '') + '" +
                                 std::to_string(i % 10) + "';"));
    }
    EXPECT_EQ(wait_for_value(window, "document.body.dataset.n", "\"01234567890123456789\""),
              "\"01234567890123456789\"");

    // Navigating through a script makes the second pair of load events. The address is polled
    // afterwards because it may change only after the new page's content is readable.
    ASSERT_TRUE(window.evaluate_script("location.href = '" + server.url("/next") + "';"));
    EXPECT_EQ(wait_for_value(window, "document.getElementById('x').textContent", "\"next\""),
              "\"next\"");
    EXPECT_TRUE(wait_until([&] { return window.current_url().value() == server.url("/next"); }));

    ASSERT_TRUE(window.close());
    // The loop ends after the last window is gone; the handle no longer finds it.
    EXPECT_FALSE(app.get_webview_window("main"));
    // The copied WebviewWindow outlives its window; every call on it now returns an error.
    EXPECT_FALSE(window.evaluate_script("1"));
    EXPECT_FALSE(window.current_url());
  });
  EXPECT_EQ(code, 0);
  // The setup hook ran exactly once, on the main thread, during run_return.
  EXPECT_EQ(setup_calls, 1);
  EXPECT_TRUE(setup_on_main);
  std::lock_guard lock(events_mutex);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "started " + server.url("/"), "finished " + server.url("/"),
                        "started " + server.url("/next"), "finished " + server.url("/next")}));
  // The last Finished load was the "/next" page, and the handler read the address on the loop's
  // thread.
  EXPECT_EQ(url_inside_loop, server.url("/next"));
}

// Window operations are called from the worker thread; each must be handed to the loop and report
// success.
TEST(AppRunTest, WindowOperationsFromAnotherThread) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  auto built =
      AppBuilder()
          .setup([](AppHandle& app) -> Status {
            auto window =
                WindowBuilder::from_config(app, app.config().windows.at(0)).value().build();
            if (!window) return Error{window.error()};
            return Status::success();
          })
          .build(test_context(server.url("/")));
  ASSERT_TRUE(built);
  AppHandle app = built.value().handle();
  int code = run_scenario(built.value(), [&] {
    ASSERT_TRUE(wait_until([&] { return app.get_webview_window("main").has_value(); }));
    WebviewWindow window = *app.get_webview_window("main");
    // size is the window's current size, unlike default_size. Waiting for it to reach 900x700 lets
    // the window finish appearing before it is minimized and restored.
    ASSERT_TRUE(wait_until([&] {
      auto info = window.info();
      return info && info.value().size == Size{900, 700};
    }));
    ASSERT_TRUE(window.minimize());
    ASSERT_TRUE(window.unminimize());
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(window.set_focus());
    auto info = window.info();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info.value().visible);
    EXPECT_FALSE(info.value().minimized);
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}

// A page that could not be loaded shows the web engine's error page; F5 and Ctrl+R load the
// address again. Other keys, and a reload key that the page handles itself, reload nothing.
TEST(AppRunTest, ReloadKeysLoadThePageAgain) {
  // "/" first hangs up, so the first load fails and the engine shows its error page. The handler
  // counts Finished loads, and the test relies on that count reaching one for the failed load as
  // well.
  LoopbackHttpServer server;
  server.hang_up("/");
  std::atomic<int> finished_loads{0};
  auto built = AppBuilder()
                   .setup([&](AppHandle& app) -> Status {
                     auto builder = WindowBuilder::from_config(app, app.config().windows.at(0));
                     builder.value().on_page_load([&](WebviewWindow&, const PageLoadPayload& load) {
                       if (load.event == PageLoadEvent::Finished) ++finished_loads;
                     });
                     auto window = builder.value().build();
                     if (!window) return Error{window.error()};
                     return Status::success();
                   })
                   .build(test_context(server.url("/")));
  ASSERT_TRUE(built);
  AppHandle app = built.value().handle();
  // The page logs the keys it sees and keeps the key named in data-keep for itself.
  const std::string page =
      "<!doctype html><title>t</title><body><p id=x>hello</p><script>"
      "document.addEventListener('keydown', function (e) {"
      "  document.body.dataset.keys = (document.body.dataset.keys || '') + e.key + ' ';"
      "  if (e.key === document.body.dataset.keep) { e.preventDefault(); }"
      "});</script></body>";
  // The && guard gives null instead of throwing on the error page, which has no element x; on the
  // real page it gives the text.
  const std::string page_text =
      "document.getElementById('x') && document.getElementById('x').textContent";

  int code = run_scenario(built.value(), [&] {
    ASSERT_TRUE(wait_until([&] { return app.get_webview_window("main").has_value(); }));
    WebviewWindow window = *app.get_webview_window("main");
    // press_keys sends keys to whichever window has the input focus, so the test waits until this
    // window is active.
    ASSERT_TRUE(wait_until([&] {
      auto info = window.info();
      return info && info.value().active;
    })) << "the keys go to the window with the input focus";
    // Waiting for both the request and a Finished load makes sure the error page is up before "/"
    // starts serving the real page.
    ASSERT_TRUE(wait_until([&] { return server.requests("/") >= 1 && finished_loads >= 1; }));
    EXPECT_EQ(evaluate(window, page_text).value(), "null") << "the error page is shown";
    // From here "/" answers with the page, sent with no-store, so each reload is a new request the
    // server counts.
    server.page("/", page);

    // F5 on the error page loads the real page.
    ASSERT_TRUE(press_keys({"F5"}));
    ASSERT_EQ(wait_for_value(window, page_text, "\"hello\""), "\"hello\"");

    // The keys in a case are pressed together in the listed order. page_keeps names the key the
    // page cancels with preventDefault, and page_log is JSON text, used only when no reload is
    // expected.
    struct Case {
      const char* what;
      std::vector<std::string> keys;
      const char* page_keeps;
      bool reloads;
      const char* page_log;  // the keys the page logs, when it does not reload
    };
    const Case cases[] = {
        {"F5", {"F5"}, "", true, ""},
        {"Ctrl+R", {"Control_L", "r"}, "", true, ""},
        {"R alone", {"r"}, "", false, "\"r \""},
        {"Alt+R", {"Alt_L", "r"}, "", false, "\"Alt r \""},
        {"F5 that the page keeps", {"F5"}, "F5", false, "\"F5 \""},
    };
    // For each case, the log is cleared and the kept key is set before the keys are pressed.
    // Alt+R, for example, reaches the page as two keydowns named "Alt" and "r", which the page
    // logs as "Alt r ".
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const int requests = server.requests("/");
      ASSERT_TRUE(evaluate(window, std::string("document.body.dataset.keys = ''; ") +
                                       "document.body.dataset.keep = '" + c.page_keeps + "'; 0"));
      ASSERT_TRUE(press_keys(c.keys));
      if (c.reloads) {
        // A reload shows up as exactly one more request for "/".
        EXPECT_TRUE(wait_until([&] { return server.requests("/") == requests + 1; }));
        // The old page had dataset.keys set, so this evaluates to false until a fresh page has
        // replaced it; on the reloaded page keys is undefined and the text is returned.
        EXPECT_EQ(wait_for_value(window, "document.body.dataset.keys === undefined && " + page_text,
                                 "\"hello\""),
                  "\"hello\"");
      } else {
        EXPECT_EQ(wait_for_value(window, "document.body.dataset.keys", c.page_log), c.page_log);
        std::this_thread::sleep_for(500ms);  // a reload would have been asked for by now
        EXPECT_EQ(server.requests("/"), requests);
        EXPECT_EQ(evaluate(window, "document.body.dataset.keys").value(), c.page_log)
            << "the page is still the same";
      }
    }
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}

// A page asks for permissions; the handler sees the class and the page's address, and its
// answer decides the request.
TEST(AppRunTest, PermissionRequestsReachTheHandlerAndItsAnswerApplies) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  // The answer is atomic because the worker changes it while the handler reads it on the loop's
  // thread.
  std::atomic<PermissionAnswer> answer{PermissionAnswer::Allow};
  std::mutex seen_mutex;
  std::vector<PermissionClass> seen;
  std::string url_seen_by_handler;

  auto built =
      AppBuilder()
          .setup([&](AppHandle& app) -> Status {
            auto builder = WindowBuilder::from_config(app, app.config().windows.at(0));
            // The handler records the permission class and the page's address, then returns
            // whatever answer is current.
            builder.value().on_permission_request([&](WebviewWindow& window, PermissionClass type) {
              std::lock_guard lock(seen_mutex);
              seen.push_back(type);
              url_seen_by_handler = window.current_url().value();
              return answer.load();
            });
            auto window = builder.value().build();
            if (!window) return Error{window.error()};
            return Status::success();
          })
          .build(test_context(server.url("/")));
  ASSERT_TRUE(built);
  AppHandle app = built.value().handle();
  int code = run_scenario(built.value(), [&] {
    ASSERT_TRUE(wait_until([&] { return app.get_webview_window("main").has_value(); }));
    WebviewWindow window = *app.get_webview_window("main");
    ASSERT_EQ(wait_for_value(window, "document.getElementById('x').textContent", "\"hello\""),
              "\"hello\"");

    // Clipboard read: the answer decides whether the page may read.
    const std::string read_clipboard =
        "navigator.clipboard.readText().then(() => document.title = 'c:ok', "
        "e => document.title = 'c:' + e.name); 0";
    auto asked = evaluate(window, read_clipboard);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(wait_for_value(window, "document.title", "\"c:ok\""), "\"c:ok\"");
    // With Deny, the clipboard read is rejected with NotAllowedError.
    answer = PermissionAnswer::Deny;
    ASSERT_TRUE(evaluate(window, "document.title = 't'; " + read_clipboard));
    EXPECT_EQ(wait_for_value(window, "document.title", "\"c:NotAllowedError\""),
              "\"c:NotAllowedError\"");

    answer = PermissionAnswer::Allow;
    ASSERT_TRUE(evaluate(
        window, "Notification.requestPermission().then(r => document.title = 'n:' + r); 0"));
    // Waiting for the notification answer gets a longer 30-second limit than the default 15.
    EXPECT_EQ(wait_for_value(window, "document.title", "\"n:granted\"", 30s), "\"n:granted\"");
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
  std::lock_guard lock(seen_mutex);
  // Each request reached the handler exactly once: two clipboard reads, then one notification
  // request.
  EXPECT_EQ(seen, (std::vector<PermissionClass>{PermissionClass::ClipboardRead,
                                                PermissionClass::ClipboardRead,
                                                PermissionClass::Notifications}));
  EXPECT_EQ(url_seen_by_handler, server.url("/"));
}

// request_exit(3) from the worker ends the loop with 3 before the fallback code is sent.
// cleanup_before_exit runs the registered callbacks only the first time it is called.
TEST(AppRunTest, RequestedExitEndsTheLoopWithItsCodeAndCleanUpRunsOnce) {
  auto built = AppBuilder().build(test_context("about:blank"));
  ASSERT_TRUE(built);
  AppHandle app = built.value().handle();
  int cleanups = 0;
  app.on_cleanup([&] { ++cleanups; });
  int code = run_scenario(built.value(), [&] { app.request_exit(3); });
  EXPECT_EQ(code, 3);
  app.cleanup_before_exit();
  app.cleanup_before_exit();
  EXPECT_EQ(cleanups, 1);
}

// The whole process: App::run ends it with code 0 once the last window is gone, after the
// clean-up; a failing setup hook is a fatal stop with the framework's two prefixes.
namespace {

// status stays -1 when popen fails; otherwise it holds the raw wait status from pclose, decoded
// with WIFEXITED and WIFSIGNALED.
struct ProbeRun {
  int status = -1;
  std::string output;
};

// The shell's exec replaces the shell with the probe, so pclose reports the probe's own status, a
// death by signal included. 2>&1 merges stderr into the captured output, and the output is read in
// 512-byte pieces until end of file.
ProbeRun run_probe(const std::string& arguments) {
  ProbeRun run;
  std::string command = "exec " + std::string(VELMORA_RUN_PROBE) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  run.status = pclose(pipe);
  return run;
}

}  // namespace

// In "close" mode the probe closes its window after the first finished load. App::run must exit
// with 0 after the clean-up callback prints "cleanup", and the page must have been requested
// exactly once.
TEST(AppProcessTest, ExitsWithZeroAfterTheLastWindowIsDestroyed) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  ProbeRun run = run_probe("close " + server.url("/"));
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_NE(run.output.find("cleanup"), std::string::npos) << run.output;
  EXPECT_EQ(server.requests("/"), 1);
}

// In "fail" mode the setup hook's error aborts the process with SIGABRT, and the hook's message
// appears after both framework prefixes.
TEST(AppProcessTest, FailingSetupHookIsAFatalStop) {
  ProbeRun run = run_probe("fail");
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT) << run.status;
  EXPECT_NE(
      run.output.find("Failed to setup app: error encountered during setup hook: window refused\n"),
      std::string::npos)
      << run.output;
}

// An entry marked for creation is built before the setup hook runs, so the hook already finds
// "main" without building it.
TEST(AppRunTest, WindowsMarkedForCreationExistBeforeTheSetupHook) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  AppContext context = test_context(server.url("/"));
  context.config.windows[0].create = true;
  bool found_in_hook = false;
  auto built = AppBuilder()
                   .setup([&](AppHandle& app) -> Status {
                     found_in_hook = app.get_webview_window("main").has_value();
                     return Status::success();
                   })
                   .build(std::move(context));
  ASSERT_TRUE(built);
  AppHandle app = built.value().handle();
  int code = run_scenario(built.value(), [&] {
    ASSERT_TRUE(wait_until([&] { return app.get_webview_window("main").has_value(); }));
    ASSERT_TRUE(app.get_webview_window("main")->close());
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(found_in_hook);
}
