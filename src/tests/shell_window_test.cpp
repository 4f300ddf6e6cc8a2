// The shell's pieces in a real window: the warning bar driven by agent notices and page loads,
// the main window's configured values, and a permission request through the shell's rule.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "agent_notice.h"
#include "app_config.h"
#include "loopback_http.h"
#include "permission_rule.h"
#include "window_driver.h"

using namespace shell;
using namespace testing_support;
using framework::AppBuilder;
using framework::AppHandle;
using framework::PermissionAnswer;
using framework::PermissionClass;
using framework::Status;
using framework::WebviewWindow;
using framework::WindowBuilder;
using pardex::AgentNotice;

namespace {

const char* kPage = "<!doctype html><title>kassa</title><body><p id=x>kassa</p></body>";

struct PermissionCall {
  PermissionClass type;
  PermissionAnswer answer;
};

// The shell's context with the window "main" pointed at a page of the test's server.
framework::AppContext context_for(const std::string& url) {
  auto context = generated_context(packaged_assets());
  context.config.windows.at(0).url =
      framework::WindowUrl{framework::WindowUrl::Kind::External, url};
  return context;
}

// Builds the application whose setup hook creates the window "main" as the shell does: from
// its configuration entry, with the page-load hook and the permission rule.
framework::App build_shell_app(const std::string& url, std::vector<PermissionCall>* calls = nullptr,
                               std::mutex* calls_mutex = nullptr) {
  auto built =
      AppBuilder()
          .setup([=](AppHandle& app) -> Status {
            auto builder = WindowBuilder::from_config(app, app.config().windows.at(0));
            if (!builder) return framework::Error{builder.error()};
            builder.value().on_page_load(on_main_page_load);
            builder.value().on_permission_request([=](WebviewWindow& window, PermissionClass type) {
              auto answer = grant_trusted_origin_permission(window, type);
              if (calls != nullptr) {
                std::lock_guard lock(*calls_mutex);
                calls->push_back({type, answer});
              }
              return answer;
            });
            auto window = builder.value().build();
            if (!window) return framework::Error{window.error()};
            return Status::success();
          })
          .build(context_for(url));
  if (!built) throw std::runtime_error(built.error());
  return std::move(built.value());
}

WebviewWindow wait_for_main(const AppHandle& app) {
  wait_until([&] { return main_webview_window(app).has_value(); });
  return main_webview_window(app).value();
}

const std::string kBarCount = "document.querySelectorAll('#vl-agent-band').length";
const std::string kBarText =
    "(function () { var b = document.getElementById('vl-agent-band'); "
    "return b ? b.firstChild.textContent : null; })()";

void wait_for_page(const WebviewWindow& window) {
  ASSERT_EQ(wait_for_value(
                window, "document.getElementById('x') && document.getElementById('x').textContent",
                "\"kassa\""),
            "\"kassa\"");
}

// Saves the screen (the window sits at its top left corner) as a PNG in the test's folder.
bool save_screenshot(const char* path) {
  std::promise<bool> saved;
  auto done = saved.get_future();
  auto work = new std::function<void()>([&] {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 1280, 800);
    bool ok = shot != nullptr && gdk_pixbuf_save(shot, path, "png", nullptr, nullptr);
    if (shot != nullptr) g_object_unref(shot);
    saved.set_value(ok);
  });
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
        return G_SOURCE_REMOVE;
      },
      work);
  return done.wait_for(15s) == std::future_status::ready && done.get();
}

}  // namespace

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { AGENT_NOTICE = 0; }
};

TEST_F(ShellWindowTest, MainWindowHasItsConfiguredValues) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  auto app = build_shell_app(server.url("/"));
  AppHandle handle = app.handle();
  int code = run_scenario(app, [&] {
    WebviewWindow window = wait_for_main(handle);
    wait_for_page(window);
    auto info = window.info();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info.value().title, "Velmora");
    EXPECT_EQ(info.value().default_size, (framework::Size{1280, 800}));
    EXPECT_EQ(info.value().min_size, (framework::Size{1024, 640}));
    EXPECT_TRUE(info.value().visible);
    EXPECT_TRUE(info.value().resizable);
    EXPECT_TRUE(info.value().decorated);
    EXPECT_EQ(window.current_url().value(), server.url("/"));
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}

// A notice that comes before the window only stores the value; the first finished page load
// then shows the bar. Changes replace or remove it; unchanged values evaluate nothing.
TEST_F(ShellWindowTest, WarningBarFollowsNoticesAndPageLoads) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  auto app = build_shell_app(server.url("/"));
  AppHandle handle = app.handle();

  on_agent_notice(handle, AgentNotice::PortBusy);  // no window yet
  EXPECT_EQ(AGENT_NOTICE.load(), 2);

  int code = run_scenario(app, [&] {
    WebviewWindow window = wait_for_main(handle);
    wait_for_page(window);
    EXPECT_EQ(wait_for_value(window, kBarText, json_string_literal(PORT_BUSY_MESSAGE)),
              json_string_literal(PORT_BUSY_MESSAGE));
    EXPECT_EQ(evaluate(window, kBarCount).value(), "1");
    EXPECT_EQ(evaluate(window,
                       "(function () { var b = document.getElementById('vl-agent-band'); "
                       "var c = b.lastChild; return [b.tagName, b.getAttribute('role'), "
                       "b.parentNode === document.body, b.firstChild.tagName, "
                       "b.firstChild.style.flex, c.tagName, c.textContent, "
                       "c.getAttribute('aria-label'), b.style.position, b.style.zIndex, "
                       "b.style.backgroundColor, c.style.minWidth, b.children.length]; })()")
                  .value(),
              "[\"DIV\",\"alert\",true,\"DIV\",\"1 1 0%\",\"BUTTON\",\"\xC3\x97\",\"Yopish\","
              "\"fixed\",\"2147483647\",\"rgb(255, 244, 214)\",\"44px\",2]");

    // 2 -> 1: the message is replaced in the one bar.
    on_agent_notice(handle, AgentNotice::OldAgentRunning);
    EXPECT_EQ(wait_for_value(window, kBarText, json_string_literal(OLD_AGENT_MESSAGE)),
              json_string_literal(OLD_AGENT_MESSAGE));
    EXPECT_EQ(evaluate(window, kBarCount).value(), "1");
    std::this_thread::sleep_for(500ms);  // let the screen catch up with the page
    EXPECT_TRUE(save_screenshot("bar.png"));

    // The close button removes the bar; the same value again brings nothing back.
    ASSERT_TRUE(evaluate(window, "document.querySelector('#vl-agent-band button').click(); 0"));
    EXPECT_EQ(wait_for_value(window, kBarCount, "0"), "0");
    on_agent_notice(handle, AgentNotice::OldAgentRunning);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(evaluate(window, kBarCount).value(), "0");
    EXPECT_EQ(AGENT_NOTICE.load(), 1);

    // A reload while the value is not 0 shows it again, once.
    ASSERT_TRUE(evaluate(window, "location.reload(); 0"));
    EXPECT_EQ(wait_for_value(window, kBarText, json_string_literal(OLD_AGENT_MESSAGE)),
              json_string_literal(OLD_AGENT_MESSAGE));
    EXPECT_EQ(evaluate(window, kBarCount).value(), "1");

    // 1 -> 0 removes it, and later loads show nothing.
    on_agent_notice(handle, AgentNotice::None);
    EXPECT_EQ(wait_for_value(window, kBarCount, "0"), "0");
    ASSERT_TRUE(evaluate(window, "document.title = 'reloading'; location.reload(); 0"));
    EXPECT_EQ(wait_for_value(window, "document.title", "\"kassa\""), "\"kassa\"");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(evaluate(window, kBarCount).value(), "0");
    EXPECT_EQ(server.requests("/"), 3);

    // 0 -> 2 on a loaded page shows the bar at once, without a page load.
    on_agent_notice(handle, AgentNotice::PortBusy);
    EXPECT_EQ(wait_for_value(window, kBarText, json_string_literal(PORT_BUSY_MESSAGE)),
              json_string_literal(PORT_BUSY_MESSAGE));
    EXPECT_EQ(server.requests("/"), 3);
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}

// The value was already 0: a report of 0 evaluates nothing, so an element with the bar's id
// that the page holds itself stays where it is.
TEST_F(ShellWindowTest, UnchangedZeroEvaluatesNothing) {
  LoopbackHttpServer server;
  server.page("/", "<!doctype html><body><p id=x>kassa</p><div id=vl-agent-band>own</div></body>");
  auto app = build_shell_app(server.url("/"));
  AppHandle handle = app.handle();
  int code = run_scenario(app, [&] {
    WebviewWindow window = wait_for_main(handle);
    wait_for_page(window);
    on_agent_notice(handle, AgentNotice::None);
    on_agent_notice(handle, AgentNotice::None);
    // A marker script handed over afterwards runs after anything the notices handed over.
    ASSERT_TRUE(window.evaluate_script("document.title = 'after';"));
    EXPECT_EQ(wait_for_value(window, "document.title", "\"after\""), "\"after\"");
    EXPECT_EQ(evaluate(window, kBarText).value(), "\"own\"");
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}

// The page-load hook injects the bar on a finished load only.
TEST_F(ShellWindowTest, OnlyAFinishedLoadShowsTheBar) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  auto app = build_shell_app(server.url("/"));
  AppHandle handle = app.handle();
  int code = run_scenario(app, [&] {
    WebviewWindow window = wait_for_main(handle);
    wait_for_page(window);
    EXPECT_EQ(evaluate(window, kBarCount).value(), "0");
    AGENT_NOTICE = 2;
    on_main_page_load(window, {server.url("/"), framework::PageLoadEvent::Started});
    ASSERT_TRUE(window.evaluate_script("document.title = 'after';"));
    EXPECT_EQ(wait_for_value(window, "document.title", "\"after\""), "\"after\"");
    EXPECT_EQ(evaluate(window, kBarCount).value(), "0");
    on_main_page_load(window, {"about:blank", framework::PageLoadEvent::Finished});
    EXPECT_EQ(wait_for_value(window, kBarText, json_string_literal(PORT_BUSY_MESSAGE)),
              json_string_literal(PORT_BUSY_MESSAGE));
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}

// A page's clipboard-read request reaches the shell's rule with its class and is left to the
// web engine's default handling; the page learns an outcome.
TEST_F(ShellWindowTest, RealPermissionRequestGoesThroughTheRule) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  std::vector<PermissionCall> calls;
  std::mutex calls_mutex;
  auto app = build_shell_app(server.url("/"), &calls, &calls_mutex);
  AppHandle handle = app.handle();
  int code = run_scenario(app, [&] {
    WebviewWindow window = wait_for_main(handle);
    wait_for_page(window);
    ASSERT_TRUE(evaluate(window,
                         "navigator.clipboard.readText().then(() => document.title = 'read', "
                         "e => document.title = 'refused'); 0"));
    EXPECT_TRUE(wait_until([&] {
      auto title = evaluate(window, "document.title");
      return title && (title.value() == "\"read\"" || title.value() == "\"refused\"");
    }));
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
  std::lock_guard lock(calls_mutex);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].type, PermissionClass::ClipboardRead);
  EXPECT_EQ(calls[0].answer, PermissionAnswer::Undecided);
}
