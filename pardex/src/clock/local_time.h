// The system's local wall-clock time, to the minute, as the test receipt prints it.
#pragma once

namespace pardex {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
};

// The current local time of the system's time zone. One implementation per platform.
LocalTime local_time_now();

}  // namespace pardex
