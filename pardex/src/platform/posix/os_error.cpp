// Operating-system error texts on Linux: the system's message, then " (os error N)".
#include "platform/posix/os_error.h"

#include <string.h>

namespace pardex {

std::string os_error_text(int errno_value) {
  char buffer[256] = {};
  // GNU strerror_r: returns the message, which may or may not live in the buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace pardex
