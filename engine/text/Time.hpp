// The engine's clocks and the local date and time with its pattern formatter. Any thread may
// call them; the only shared state is each clock's cached counter frequency.
#pragma once

#include <cstdint>

#include "text/String.hpp"

namespace qil {

namespace Time {

// Milliseconds since the system started; 32-bit, wraps after 2^32 ms (about 49.7 days).
uint32_t Milliseconds();
// The monotonic counter in microseconds / nanoseconds since an arbitrary start.
int64_t Microseconds();
int64_t Nanoseconds();

}  // namespace Time

struct DateTime {
  int32_t year = 0;
  int32_t month = 0;  // 1..12
  int32_t day = 0;    // 1..31
  int32_t hour = 0;   // 0..23
  int32_t minute = 0;
  int32_t second = 0;
  int32_t milliseconds = 0;  // 0..999

  // The current local date and time (honours TZ).
  static DateTime Now();

  // 0 = Sunday .. 6 = Saturday; negative for years before year 1.
  int32_t dayOfWeek() const;

  // Letters gather into tokens ("yyyy", "yy", "y", "MMMM", "MMM", "MM", "M", "dd", "d",
  // "EEEE", "EEE", "E" (Japanese one-character day name), "a", "HH", "H", "hh", "h", "mm",
  // "ss", "S", "SS", "SSS"); other tokens vanish. '...' quotes letters, '' is an apostrophe,
  // every other unit is copied. "yyyyMMdd-HHmmss-SSS" gives "20231105-090507-042".
  String format(const String& pattern) const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace qil
