// The agent's clock: Windows file times converted to seconds and nanoseconds since 1970, and
// the platform clock read against the standard library's.
#include "clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace pardex {
namespace {

constexpr std::uint64_t k1970 = 116444736000000000ULL;

TEST(Clock, FileTimeArithmetic) {
  struct Case {
    std::uint64_t filetime;
    double secs;
    std::uint64_t nanos;
  };
  const Case cases[] = {
      {0, 0.0, 0},
      {k1970 - 1, 0.0, 0},
      {k1970, 0.0, 0},
      {k1970 + 1, 1e-7, 100},
      {k1970 + 10000000, 1.0, 1000000000},
      {k1970 + 17653001234567890ULL, 1765300123.456789, 1765300123456789000ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filetime);
    EXPECT_DOUBLE_EQ(filetime_to_secs(c.filetime), c.secs);
    EXPECT_TRUE(filetime_to_nanos(c.filetime) == c.nanos);
  }
  // Beyond 64 bits of nanoseconds: the largest file time.
  Uint128 largest = filetime_to_nanos(UINT64_MAX);
  EXPECT_TRUE(largest == static_cast<Uint128>(UINT64_MAX - k1970) * 100);
  EXPECT_TRUE(largest > UINT64_MAX);
}

TEST(Clock, AgreesWithTheSystemClock) {
  double expected =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  double secs = now_secs();
  double from_nanos = static_cast<double>(now_nanos()) / 1e9;
  EXPECT_NEAR(secs, expected, 5.0);
  EXPECT_NEAR(from_nanos, secs, 5.0);
  // Read later, so not earlier (allowing for the two roundings to a double).
  EXPECT_GE(from_nanos, secs - 1e-6);
}

}  // namespace
}  // namespace pardex
