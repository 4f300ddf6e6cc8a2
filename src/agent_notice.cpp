// The agent notice, the warning bar's scripts and the hooks that inject them.
#include "agent_notice.h"

#include "pardex/pyjson.h"

namespace shell {

// Holds an AgentNotice as its byte value. 0 is the value on_main_page_load treats as no bar to
// show.
std::atomic<std::uint8_t> AGENT_NOTICE{0};

std::string json_string_literal(std::string_view text) {
  std::string literal;
  pardex::pyjson::write_string(literal, /*ensure_ascii=*/false, text);
  return literal;
}

std::optional<std::string> banner_script_for(std::uint8_t notice) {
  std::string_view message;
  // Only OldAgentRunning and PortBusy have a message. Any other value gives no script.
  if (notice == static_cast<std::uint8_t>(pardex::AgentNotice::OldAgentRunning)) {
    message = OLD_AGENT_MESSAGE;
  } else if (notice == static_cast<std::uint8_t>(pardex::AgentNotice::PortBusy)) {
    message = PORT_BUSY_MESSAGE;
  } else {
    return std::nullopt;
  }
  std::string literal = json_string_literal(message);
  std::string script(BANNER_SCRIPT);
  const std::string_view placeholder = "__TEXT__";
  // Each search restarts after the literal just inserted, so "__TEXT__" occurring inside the
  // message itself is not replaced again.
  for (auto at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + literal.size())) {
    script.replace(at, placeholder.size(), literal);
  }
  return script;
}

std::optional<framework::WebviewWindow> main_webview_window(const framework::AppHandle& app) {
  return app.get_webview_window("main");
}

void on_agent_notice(const framework::AppHandle& app, pardex::AgentNotice notice) {
  auto value = static_cast<std::uint8_t>(notice);
  // exchange stores the new value and returns the old one in a single step, so a repeated report
  // of the same notice leaves the page alone.
  std::uint8_t previous = AGENT_NOTICE.exchange(value);
  if (previous == value) return;
  auto window = main_webview_window(app);
  // Without a main window only the stored value changes. on_main_page_load shows the bar from it
  // once a page finishes loading.
  if (!window) return;
  if (notice == pardex::AgentNotice::None) {
    (void)window->evaluate_script(std::string(REMOVE_BANNER_SCRIPT));
  } else {
    // show_agent_banner reads the stored value again rather than using notice.
    show_agent_banner(*window);
  }
}

void show_agent_banner(const framework::WebviewWindow& window) {
  auto script = banner_script_for(AGENT_NOTICE.load());
  if (!script) return;
  (void)window.evaluate_script(std::move(*script));
}

void on_main_page_load(framework::WebviewWindow& window, const framework::PageLoadPayload& load) {
  // A newly loaded page has lost any bar, so each finished load draws it again while the stored
  // value is not 0.
  if (load.event == framework::PageLoadEvent::Finished && AGENT_NOTICE.load() != 0) {
    show_agent_banner(window);
  }
}

}  // namespace shell
