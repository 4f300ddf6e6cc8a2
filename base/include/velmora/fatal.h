// The fatal stop: a fault nobody handles ends the whole process at once.
#pragma once

#include <string_view>

namespace velmora {

// Writes "<text>: <description>" to standard error and ends the process without clean-up
// (fail-fast on Windows, abort elsewhere).
[[noreturn]] void fatal_stop(std::string_view text, std::string_view description);

}  // namespace velmora
