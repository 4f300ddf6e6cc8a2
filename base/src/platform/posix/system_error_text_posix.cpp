// Operating-system error texts on POSIX systems: strerror's message, then " (os error N)".
#include <string.h>

#include <cerrno>

#include "velmora/system_error_text.h"

namespace velmora {

std::string os_error_text(int code) {
  char buffer[256] = {};
  // GNU strerror_r: returns the message, which may or may not live in the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() {
  return os_error_text(errno);
}

}  // namespace velmora
