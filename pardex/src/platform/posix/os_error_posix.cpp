// Error texts of POSIX systems: strerror's message for an errno value.
#include <cerrno>
#include <cstring>

#include "os_error.h"

namespace pardex {

int last_os_error() {
  return errno;
}

std::string os_error_text(int code) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace pardex
