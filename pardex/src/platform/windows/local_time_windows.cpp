// Local time on Windows, as the system clock shows it.
#include <windows.h>

#include "clock/local_time.h"

namespace pardex {

LocalTime local_time_now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute};
}

}  // namespace pardex
