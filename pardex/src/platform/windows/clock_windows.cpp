// The agent's clock on Windows: GetSystemTimePreciseAsFileTime.
#include <windows.h>

#include "clock/clock.h"

namespace pardex {
namespace {

std::uint64_t system_filetime() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

double now_secs() {
  return filetime_to_secs(system_filetime());
}

Uint128 now_nanos() {
  return filetime_to_nanos(system_filetime());
}

}  // namespace pardex
