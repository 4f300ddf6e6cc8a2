// Operating-system error texts: the system's message for an error code, then " (os error N)".
// Every file and device failure that reaches a client is worded this way.
#pragma once

#include <string>
#include <system_error>

namespace pardex {

// The calling thread's last error code: errno, or GetLastError() on Windows.
int last_os_error();

// "<the system's message> (os error <code>)" for a code of this platform (an errno value, or a
// Windows error code).
std::string os_error_text(int code);

// The same text for the calling thread's last error.
inline std::string last_os_error_text() {
  return os_error_text(last_os_error());
}

// The text of a standard error code: a system-category code as os_error_text gives it; any
// other category with its own message and the same " (os error N)" ending.
std::string error_code_text(const std::error_code& code);

}  // namespace pardex
