// The agent's clock: the current system time since 1970-01-01 00:00 UTC. A clock set before
// 1970 reads as zero.
#pragma once

#include <cstdint>

namespace pardex {

__extension__ typedef unsigned __int128 Uint128;

// Seconds with their fraction, e.g. 1765300123.456789.
double now_secs();

// Whole nanoseconds.
Uint128 now_nanos();

// 100-nanosecond units since 1601-01-01 00:00 UTC (a Windows file time) as seconds since 1970.
double filetime_to_secs(std::uint64_t filetime);

// The same file time as nanoseconds since 1970.
Uint128 filetime_to_nanos(std::uint64_t filetime);

}  // namespace pardex
