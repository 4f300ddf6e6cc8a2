// The agent's clock on POSIX systems: CLOCK_REALTIME.
#include <time.h>

#include "clock/clock.h"

namespace pardex {
namespace {

// False when the clock cannot be read or reads before 1970.
bool read_clock(timespec& now) {
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return now.tv_sec >= 0;
}

}  // namespace

double now_secs() {
  timespec now{};
  if (!read_clock(now)) return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1000000000.0;
}

Uint128 now_nanos() {
  timespec now{};
  if (!read_clock(now)) return 0;
  return static_cast<Uint128>(now.tv_sec) * 1000000000U + static_cast<Uint128>(now.tv_nsec);
}

}  // namespace pardex
