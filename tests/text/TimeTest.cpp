// DateTime patterns, the day of week and the clocks.
#include "support/ScopedEnv.hpp"
#include "text/Time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace qil {
namespace {

// Checks DateTime patterns and weekdays against tables of fixed dates, then the clocks, whose
// readings no table can predict. At fills a DateTime field by field without a range check, so a
// row can use year -5 or 12345 and name just the parts it needs. The clock tests look at ranges
// and at differences between two readings instead, and the time zone test compares two zones read
// moments apart.
DateTime At(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
            int32_t ms = 0) {
  return DateTime{y, mo, d, h, mi, s, ms};
}

TEST(DateTime, FormatsPatterns) {
  struct Case {
    DateTime time;
    const char16_t* pattern;
    const char16_t* expected;
  };
  const DateTime t = At(2023, 11, 5, 9, 5, 7, 42);
  // Quotes mark literal text, a doubled quote gives one quote, and an unclosed quote runs to the
  // end. The twelve-hour field is the hour modulo 12, so 12:30 gives 00 PM. S and SS take the
  // leading digits of the three-digit milliseconds: 987 gives 9 and 98, while 5 counts as 005 and
  // gives 0. Runs of an unsupported length or letter yield nothing, which leaves five spaces in
  // that row. Zero padding goes before the sign: -5 becomes 00-5.
  const Case cases[] = {
      {t, u"yyyyMMdd-HHmmss-SSS", u"20231105-090507-042"},
      {t, u"'at' HH 'o''clock'", u"at 09 o'clock"},
      {t, u"''", u"'"},
      {t, u"'abc", u"abc"},
      {t, u"'yyyy' yyyy", u"yyyy 2023"},
      {t, u"y-M-d H:mm", u"2023-11-5 9:05"},
      {t, u"MMMM MMM EEEE EEE", u"November Nov Sunday Sun"},
      {At(2023, 11, 5, 12, 30), u"hh a", u"00 PM"},
      {At(2023, 11, 5, 0, 30), u"hh a", u"00 AM"},
      {At(2023, 11, 5, 11, 59), u"h a", u"11 AM"},
      {At(2023, 11, 5, 23, 0), u"h:mm a", u"11:00 PM"},
      {At(2000, 1, 1), u"EEE, d MMM yyyy", u"Sat, 1 Jan 2000"},
      {At(2000, 1, 1), u"E", u"土"},
      {At(2000, 1, 1), u"(E)年", u"(土)年"},
      {At(12345, 1, 1), u"yyyy", u"12345"},
      {At(2007, 1, 1), u"yy", u"07"},
      {At(2007, 1, 1, 0, 0, 0, 987), u"S", u"9"},
      {At(2007, 1, 1, 0, 0, 0, 987), u"SS", u"98"},
      {At(2007, 1, 1, 0, 0, 0, 5), u"SSS S", u"005 0"},
      {t, u"yyyyy m s D SSSS MMMMM", u"     "},
      {t, u"", u""},
      {At(-5, 3, 1), u"yyyy yy", u"00-5 -5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.time.format(c.pattern), c.expected) << ToUTF8(String(c.pattern));
  }
}

TEST(DateTime, DayOfWeekFollowsTheCalendar) {
  struct Case {
    DateTime date;
    int32_t weekday;
  };
  // Sunday is 0 and Saturday 6. The 2100 row would be a day off if that year were counted as a
  // leap year.
  const Case cases[] = {
      {At(2000, 1, 1), 6}, {At(2023, 11, 5), 0},  {At(2024, 2, 29), 4}, {At(1970, 1, 1), 4},
      {At(2100, 3, 1), 1}, {At(2026, 12, 15), 2}, {At(1900, 2, 28), 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.date.dayOfWeek(), c.weekday) << c.date.year << "-" << c.date.month;
  }
}

TEST(DateTime, NegativeDayOfWeekSelectsNull) {
  const DateTime ancient = At(-100, 3, 1);
  // The pattern check below means something only for a negative weekday, so that is asserted
  // first. EEE then gives the first three letters of null.
  ASSERT_LT(ancient.dayOfWeek(), 0);
  EXPECT_EQ(ancient.format(u"EEEE|EEE|E"), u"null|nul|null");
}

TEST(DateTime, NowIsAPlausibleLocalTime) {
  const DateTime now = DateTime::Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
  // 60 is allowed for a leap second.
  EXPECT_TRUE(now.second >= 0 && now.second <= 60);
  EXPECT_TRUE(now.milliseconds >= 0 && now.milliseconds <= 999);
}

TEST(DateTime, NowFollowsTheTimeZone) {
  const test::ScopedEnv tz("TZ", nullptr);
  // The zone is changed between calls in one process, so Now has to pick up TZ anew at each call.
  auto minutesOfDay = [&tz](const char* zone) {
    tz.set(zone);
    const DateTime now = DateTime::Now();
    return now.hour * 60 + now.minute;
  };
  int difference = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {  // a minute may roll over in between
    const int utc = minutesOfDay("UTC0");
    // POSIX zone strings count hours west of UTC as positive, so -9 is nine hours ahead.
    const int tokyo = minutesOfDay("JST-9");
    // Wraps a day change into 0 to 1439: 20:00 UTC is 1200 and 05:00 in Tokyo is 300, so -900
    // becomes 540.
    difference = ((tokyo - utc) % 1440 + 1440) % 1440;
    if (difference == 540) break;
  }
  EXPECT_EQ(difference, 540);
}

TEST(Time, ClocksAdvanceTogether) {
  const int64_t ns0 = Time::Nanoseconds();
  const int64_t us0 = Time::Microseconds();
  const uint32_t ms0 = Time::Milliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t ns1 = Time::Nanoseconds();
  const int64_t us1 = Time::Microseconds();
  const uint32_t ms1 = Time::Milliseconds();
  // Only lower bounds are checked, because a sleep may last longer than asked.
  EXPECT_GE(ns1 - ns0, 20000000);
  EXPECT_GE(us1 - us0, 20000);
  // Unsigned subtraction stays right when the 32-bit counter wraps between the readings.
  EXPECT_GE(static_cast<uint32_t>(ms1 - ms0), 20u);
  // The same counter in different units.
  EXPECT_NEAR(static_cast<double>(us1), static_cast<double>(ns1) / 1000, 1e6);
}

}  // namespace
}  // namespace qil
