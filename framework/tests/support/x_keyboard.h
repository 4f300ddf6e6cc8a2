// Key presses for window tests, made through the X server's test extension: they reach the
// window with the input focus as a keyboard's would.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Presses the keys in order and releases them in reverse order; keys are named as X names them
// ("F5", "Control_L", "r"). False when the display or a key name is unknown.
bool press_keys(const std::vector<std::string>& key_names);

}  // namespace testing_support
