// The shell's pieces in a real window, built by the setup hook's own window step: the warning
// bar driven by agent notices and page loads, the main window's configured values, and
// permission requests through the shell's rule.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "agent_notice.h"
#include "app_config.h"
#include "bar_texts.h"
#include "loopback_http.h"
#include "setup.h"
#include "window_driver.h"

// A permission request of a kind that the web-view layer does not know, as a newer web engine
// may raise one; it records how it was settled.
struct UnknownKindRequest {
  GObject parent;
  int settled;  // 0 not yet, 1 allowed, 2 denied
};
struct UnknownKindRequestClass {
  GObjectClass parent_class;
};
static void unknown_kind_request_iface_init(WebKitPermissionRequestIface* iface) {
  iface->allow = [](WebKitPermissionRequest* request) {
    reinterpret_cast<UnknownKindRequest*>(request)->settled = 1;
  };
  iface->deny = [](WebKitPermissionRequest* request) {
    reinterpret_cast<UnknownKindRequest*>(request)->settled = 2;
  };
}
G_DEFINE_TYPE_WITH_CODE(UnknownKindRequest, unknown_kind_request, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(WEBKIT_TYPE_PERMISSION_REQUEST,
                                              unknown_kind_request_iface_init))
static void unknown_kind_request_class_init(UnknownKindRequestClass*) {}
static void unknown_kind_request_init(UnknownKindRequest* self) {
  self->settled = 0;
}

using namespace shell;
using namespace testing_support;
using framework::AppBuilder;
using framework::AppHandle;
using framework::WebviewWindow;
using pardex::AgentNotice;

namespace {

const char* kPage = "<!doctype html><title>kassa</title><body><p id=x>kassa</p></body>";

// The shell's context with the window "main" pointed at a page of the test's server.
framework::AppContext context_for(const std::string& url) {
  auto context = generated_context(packaged_assets());
  context.config.windows.at(0).url =
      framework::WindowUrl{framework::WindowUrl::Kind::External, url};
  return context;
}

// The application whose setup hook creates the window "main" as the shell's own setup hook does.
framework::App build_shell_app(const std::string& url) {
  auto built = AppBuilder().setup(create_main_window).build(context_for(url));
  if (!built) throw std::runtime_error(built.error());
  return std::move(built.value());
}

WebviewWindow wait_for_main(const AppHandle& app) {
  wait_until([&] { return main_webview_window(app).has_value(); });
  return main_webview_window(app).value();
}

const std::string kPortBusyText = bar_texts::as_json(bar_texts::PORT_BUSY);
const std::string kOldAgentText = bar_texts::as_json(bar_texts::OLD_AGENT);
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

// Runs `work` on the event loop's thread and waits for it to finish.
void on_loop(const std::function<void()>& work) {
  std::promise<void> finished;
  auto done = finished.get_future();
  auto job = new std::function<void()>([&] {
    work();
    finished.set_value();
  });
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
        return G_SOURCE_REMOVE;
      },
      job);
  done.wait();
}

// Saves the screen (the window sits at its top left corner) as a PNG in the test's folder.
bool save_screenshot(const char* path) {
  bool saved = false;
  on_loop([&] {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 1280, 800);
    saved = shot != nullptr && gdk_pixbuf_save(shot, path, "png", nullptr, nullptr);
    if (shot != nullptr) g_object_unref(shot);
  });
  return saved;
}

// The web view of the window titled "Velmora". Event loop's thread only.
WebKitWebView* main_web_view() {
  WebKitWebView* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (title != nullptr && std::string(title) == "Velmora" && WEBKIT_IS_WEB_VIEW(child)) {
      found = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(toplevels);
  return found;
}

// Raises a request of an unknown kind in the main window's web view, as the web engine raises
// its own; returns how it was settled (0 not at all, 1 allowed, 2 denied).
int raise_unknown_kind_request() {
  int settled = -1;
  on_loop([&] {
    WebKitWebView* view = main_web_view();
    if (view == nullptr) return;
    auto* request =
        static_cast<UnknownKindRequest*>(g_object_new(unknown_kind_request_get_type(), nullptr));
    gboolean handled = FALSE;
    g_signal_emit_by_name(view, "permission-request", request, &handled);
    settled = request->settled;
    g_object_unref(request);
  });
  return settled;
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
    EXPECT_TRUE(info.value().maximized) << "the window asks to be shown maximised";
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
    EXPECT_EQ(wait_for_value(window, kBarText, kPortBusyText), kPortBusyText);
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
    // The style texts, compared in the web engine's written form: the expected text is set on an
    // element of the page's own and read back.
    const struct {
      std::string element;
      std::string tag;
      std::string style;
    } styles[] = {{"document.getElementById('vl-agent-band')", "div", bar_texts::BAR_STYLE},
                  {"document.querySelector('#vl-agent-band button')", "button",
                   bar_texts::CLOSE_BUTTON_STYLE}};
    for (const auto& style : styles) {
      auto expected = evaluate(window, "(function () { var p = document.createElement('" +
                                           style.tag + "'); p.style.cssText = '" + style.style +
                                           "'; return p.style.cssText; })()");
      ASSERT_TRUE(expected);
      EXPECT_GT(expected.value().size(), style.style.size() / 2) << expected.value();
      EXPECT_EQ(evaluate(window, style.element + ".style.cssText").value(), expected.value());
    }

    // 2 -> 1: the message is replaced in the one bar.
    on_agent_notice(handle, AgentNotice::OldAgentRunning);
    EXPECT_EQ(wait_for_value(window, kBarText, kOldAgentText), kOldAgentText);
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
    EXPECT_EQ(wait_for_value(window, kBarText, kOldAgentText), kOldAgentText);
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
    EXPECT_EQ(wait_for_value(window, kBarText, kPortBusyText), kPortBusyText);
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
    EXPECT_EQ(wait_for_value(window, kBarText, kPortBusyText), kPortBusyText);
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}

// The main window answers its web view's requests by the shell's rule. A request of a kind that
// the web-view layer does not know is allowed on the web application's own https address and
// left to the web engine elsewhere; a clipboard read is left to the web engine even there. Left
// to it, a request is refused.
TEST_F(ShellWindowTest, PermissionRequestsGoThroughTheRule) {
  LoopbackHttpServer server;
  server.page("/", kPage);
  auto app = build_shell_app(server.url("/"));
  AppHandle handle = app.handle();
  int code = run_scenario(app, [&] {
    WebviewWindow window = wait_for_main(handle);
    wait_for_page(window);
    EXPECT_EQ(raise_unknown_kind_request(), 2) << "a loopback page is not on the maker's domain";

    // The page as if it came from the web application's host; nothing goes to the network.
    const std::string trusted = "https://kassa.velmora.uz/kassa?tab=1";
    on_loop([&] { webkit_web_view_load_html(main_web_view(), kPage, trusted.c_str()); });
    ASSERT_EQ(wait_for_value(window, "location.href", "\"" + trusted + "\""),
              "\"" + trusted + "\"");
    wait_for_page(window);
    EXPECT_EQ(window.current_url().value(), trusted);
    EXPECT_EQ(raise_unknown_kind_request(), 1);

    ASSERT_TRUE(evaluate(window,
                         "navigator.clipboard.readText().then(() => document.title = 'read', "
                         "e => document.title = 'refused'); 0"));
    EXPECT_EQ(wait_for_value(window, "document.title", "\"refused\""), "\"refused\"");
    ASSERT_TRUE(window.close());
  });
  EXPECT_EQ(code, 0);
}
