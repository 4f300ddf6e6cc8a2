// The last error of POSIX systems; the message lookup is platform/posix/os_error.cpp.
#include <cerrno>

#include "system_error_text.h"

namespace pardex {

int last_os_error() {
  return errno;
}

}  // namespace pardex
