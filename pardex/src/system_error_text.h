// Operating-system error texts for portable code: the system's message for an error code, then
// " (os error N)". The platform files hold the message lookup itself.
#pragma once

#include <string>
#include <system_error>

namespace pardex {

// The calling thread's last error code: errno, or GetLastError() on Windows.
int last_os_error();

// The text for a code of this platform: an errno value, or a Windows error code.
std::string os_error_text(int code);

// The text for the calling thread's last error.
inline std::string last_os_error_text() {
  return os_error_text(last_os_error());
}

// The text of a standard error code: a system-category code as os_error_text gives it; any
// other category with its own message and the same " (os error N)" ending.
std::string error_code_text(const std::error_code& code);

}  // namespace pardex
