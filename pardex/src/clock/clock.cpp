// Conversion of Windows file times to the agent's clock values; kept portable so that the
// arithmetic is checked in every build.
#include "clock/clock.h"

namespace pardex {
namespace {

constexpr std::uint64_t kFiletimeAt1970 = 116444736000000000ULL;
constexpr std::uint64_t kUnitsPerSecond = 10000000ULL;

}  // namespace

double filetime_to_secs(std::uint64_t filetime) {
  if (filetime < kFiletimeAt1970) return 0.0;
  std::uint64_t since_1970 = filetime - kFiletimeAt1970;
  std::uint64_t seconds = since_1970 / kUnitsPerSecond;
  std::uint64_t nanoseconds = (since_1970 % kUnitsPerSecond) * 100;
  return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1000000000.0;
}

Uint128 filetime_to_nanos(std::uint64_t filetime) {
  if (filetime < kFiletimeAt1970) return 0;
  return static_cast<Uint128>(filetime - kFiletimeAt1970) * 100;
}

}  // namespace pardex
