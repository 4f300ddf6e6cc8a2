// The shell's side of the agent's port report: the last reported value, and the warning bar
// that the main window's page shows while port 9100 is not ours.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "pardex/agent.h"

namespace shell {

// The last AgentNotice the agent reported; written only by `on_agent_notice`.
extern std::atomic<std::uint8_t> AGENT_NOTICE;

inline constexpr std::string_view OLD_AGENT_MESSAGE =
    "Eski chek agenti ochiq turibdi \u2014 cheklar hozircha o\u2018sha orqali chiqadi. Uni "
    "yoping: ekrandagi qora oyna (ichida \u00abChek agenti tayyor\u00bb yozuvi) \u2014 "
    "o\u2018sha oynani yoping. Kompyuter yoqilganda o\u2018zi ochilsa: Win+R \u2192 "
    "shell:startup \u2192 pardex belgisini o\u2018chiring. Yopilgach Velmora o\u2018zi "
    "ulanadi, bu yozuv yo\u2018qoladi.";

inline constexpr std::string_view PORT_BUSY_MESSAGE =
    "Chek printeri uchun kerakli joy (9100) boshqa dasturda band \u2014 cheklar chiqmaydi. "
    "Kompyuterni qayta yoqib ko\u2018ring. Yana chiqsa \u2014 ustaga ayting: "
    "\u00ab127.0.0.1:9100 ni qaysi dastur egallagan\u00bb.";

// Shows the bar, or only replaces its message when the page already has one. "__TEXT__" is
// replaced by the message as a JSON string literal.
inline constexpr std::string_view BANNER_SCRIPT = R"js((function () {
  if (!document.body) { return; }
  var band = document.getElementById('vl-agent-band');
  if (!band) {
    band = document.createElement('div');
    band.id = 'vl-agent-band';
    band.setAttribute('role', 'alert');
    band.style.cssText = 'position:fixed;left:16px;right:16px;bottom:16px;z-index:2147483647;' +
      'display:flex;gap:12px;align-items:flex-start;padding:14px 16px;border-radius:12px;' +
      'background:#fff4d6;color:#4a3700;font:500 15px/1.5 system-ui,sans-serif;' +
      'box-shadow:0 6px 24px rgba(0,0,0,.18)';
    var message = document.createElement('div');
    message.style.flex = '1';
    var close = document.createElement('button');
    close.textContent = '×';
    close.setAttribute('aria-label', 'Yopish');
    close.style.cssText = 'min-width:44px;min-height:44px;border:0;background:none;font-size:24px;color:inherit;cursor:pointer';
    close.addEventListener('click', function () { band.remove(); });
    band.appendChild(message);
    band.appendChild(close);
    document.body.appendChild(band);
  }
  band.firstChild.textContent = __TEXT__;
})();)js";

inline constexpr std::string_view REMOVE_BANNER_SCRIPT =
    "(function () { var b = document.getElementById('vl-agent-band'); if (b) { b.remove(); } "
    "})();";

// The text as one JSON string literal, written by the agent's JSON writer with characters above
// 127 as they are: quotes, the short escapes, \u00xx for other control characters.
std::string json_string_literal(std::string_view text);

// The bar's script for a notice value, or nothing for a value that shows no bar.
std::optional<std::string> banner_script_for(std::uint8_t notice);

// The window labelled "main", when it exists.
std::optional<framework::WebviewWindow> main_webview_window(const framework::AppHandle& app);

// The agent loop's notice callback (agent thread).
void on_agent_notice(const framework::AppHandle& app, pardex::AgentNotice notice);

// Has the window's page show the bar for the stored value; nothing for 0.
void show_agent_banner(const framework::WebviewWindow& window);

// The main window's page-load hook: a finished load shows the bar again while it is due.
void on_main_page_load(framework::WebviewWindow& window, const framework::PageLoadPayload& load);

}  // namespace shell
