// What the warning bar must show, written out here rather than taken from the shell's code: its
// two messages and the style texts of the bar and of its close button.
#pragma once

#include <string>

namespace bar_texts {

inline const std::string OLD_AGENT =
    "Eski chek agenti ochiq turibdi — cheklar hozircha o‘sha orqali chiqadi. Uni yoping: "
    "ekrandagi qora oyna (ichida «Chek agenti tayyor» yozuvi) — o‘sha oynani yoping. Kompyuter "
    "yoqilganda o‘zi ochilsa: Win+R → shell:startup → pardex belgisini o‘chiring. Yopilgach "
    "Velmora o‘zi ulanadi, bu yozuv yo‘qoladi.";

inline const std::string PORT_BUSY =
    "Chek printeri uchun kerakli joy (9100) boshqa dasturda band — cheklar chiqmaydi. "
    "Kompyuterni qayta yoqib ko‘ring. Yana chiqsa — ustaga ayting: «127.0.0.1:9100 ni qaysi "
    "dastur egallagan».";

inline const std::string BAR_STYLE =
    "position:fixed;left:16px;right:16px;bottom:16px;z-index:2147483647;"
    "display:flex;gap:12px;align-items:flex-start;padding:14px 16px;border-radius:12px;"
    "background:#fff4d6;color:#4a3700;font:500 15px/1.5 system-ui,sans-serif;"
    "box-shadow:0 6px 24px rgba(0,0,0,.18)";

inline const std::string CLOSE_BUTTON_STYLE =
    "min-width:44px;min-height:44px;border:0;background:none;font-size:24px;color:inherit;"
    "cursor:pointer";

// A message as the page reports an element's text: one JSON string.
inline std::string as_json(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace bar_texts
