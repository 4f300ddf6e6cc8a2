// Local time on POSIX systems: the time zone rules of the C library (TZ, /etc/localtime).
#include <time.h>

#include "clock/local_time.h"

namespace pardex {

LocalTime local_time_now() {
  const time_t now = time(nullptr);
  struct tm parts {};
  if (localtime_r(&now, &parts) == nullptr) return {};
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

}  // namespace pardex
