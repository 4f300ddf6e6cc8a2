// Operating-system error texts on Linux: the system's message, then " (os error N)".
#pragma once

#include <string>

namespace pardex {

std::string os_error_text(int errno_value);

}  // namespace pardex
