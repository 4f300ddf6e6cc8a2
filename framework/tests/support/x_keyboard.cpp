// Key presses through XTest on a display connection of the test's own.
#include "x_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testing_support {

// Every name becomes a keycode before any event is sent, so an unknown name (XStringToKeysym gives
// NoSymbol, or no key produces the symbol) sends nothing and leaves no key held down.
bool press_keys(const std::vector<std::string>& key_names) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  std::vector<KeyCode> codes;
  for (const std::string& name : key_names) {
    KeySym symbol = XStringToKeysym(name.c_str());
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) {
      XCloseDisplay(display);
      return false;
    }
    codes.push_back(code);
  }
  bool sent = true;
  // Each call comes before the &&, so every press and release is still sent after one fails.
  for (KeyCode code : codes) sent = XTestFakeKeyEvent(display, code, True, CurrentTime) && sent;
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    sent = XTestFakeKeyEvent(display, *code, False, CurrentTime) && sent;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace testing_support
