// The last error of Windows and the portable form of its error texts; the message lookup is
// platform/windows/last_error.cpp.
#include <windows.h>

#include "platform/windows/last_error.h"
#include "system_error_text.h"

namespace pardex {

int last_os_error() {
  return static_cast<int>(GetLastError());
}

std::string os_error_text(int code) {
  return os_error_text(static_cast<DWORD>(code));
}

}  // namespace pardex
