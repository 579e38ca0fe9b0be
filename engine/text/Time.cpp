// Clocks on the monotonic and real-time clocks, the local date and the date formatter.
#include "text/Time.hpp"

#include <chrono>
#include <ctime>  // localtime_r, tzset

#include "text/Format.hpp"

namespace qil {
namespace {

// The monotonic counter: CLOCK_MONOTONIC in nanoseconds, frequency 1e9 per second.
int64_t Counter() {
  // The cast fixes the unit at nanoseconds whatever period steady_clock ticks in. CounterFrequency
  // has to state the same unit, since Scale divides by it.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t CounterFrequency() {
  return 1000000000;
}

// counter * unit / frequency without overflowing for any counter a running system reaches.
int64_t Scale(int64_t counter, int64_t frequency, int64_t unit) {
  // Splitting off whole seconds keeps the products small: counter * 1000000000 would leave the
  // int64_t range after about 9.2 seconds of counter, while rest * unit stays below 1e18.
  const int64_t whole = counter / frequency;
  const int64_t rest = counter % frequency;
  // With unit 1000000, a counter of 2500000000 gives whole 2 and rest 500000000, so 2000000 +
  // 500000 = 2500000.
  return whole * unit + rest * unit / frequency;
}

}  // namespace

uint32_t Time::Milliseconds() {
  // Only the low 32 bits survive, so an interval that spans the wrap comes out right when both
  // readings are subtracted as uint32_t.
  return static_cast<uint32_t>(static_cast<uint64_t>(Counter() / 1000000));
}

int64_t Time::Microseconds() {
  static const int64_t frequency = CounterFrequency();
  return Scale(Counter(), frequency, 1000000);
}

int64_t Time::Nanoseconds() {
  static const int64_t frequency = CounterFrequency();
  return Scale(Counter(), frequency, 1000000000);
}

DateTime DateTime::Now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  int32_t millis = static_cast<int32_t>(ms % 1000);
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For ms =
  // -1, seconds 0 and millis -1 become -1 and 999, which keeps milliseconds in 0..999.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::tm local{};
  tzset();  // localtime_r alone may keep a time zone read before TZ changed
  localtime_r(&seconds, &local);
  DateTime result;
  // std::tm counts years from 1900 and months from 0; the other fields are taken over unchanged.
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec;
  result.milliseconds = millis;
  return result;
}

// Zeller-style congruence for the Gregorian calendar, computed from the date fields alone. The
// fields are not checked.
int32_t DateTime::dayOfWeek() const {
  const int32_t y = year, m = month, d = day;
  if (m == 1 || m == 2) {
    // January and February count as months 13 and 14 of the previous year, so a leap day ends the
    // counted year; 164 is 13 * 12 + 8. For 2024-01-01: 2023 + 35 + 5 + 505 + 1 - 20 = 2549, and
    // 2549 % 7 = 1, Monday.
    const int32_t c = y - 1;
    return (c + (13 * m + 164) / 5 + c / 400 + c / 4 + d - c / 100) % 7;
  }
  // For 2023-11-05: 30 + 5 + 505 + 5 + 2023 - 20 = 2548, and 2548 % 7 = 0, Sunday.
  return ((13 * m + 8) / 5 + y / 400 + y / 4 + d + y - y / 100) % 7;
}

namespace {

const char16_t* const kMonthNames[] = {u"January",   u"February", u"March",    u"April",
                                       u"May",       u"June",     u"July",     u"August",
                                       u"September", u"October",  u"November", u"December"};
// The eighth entry is what DayIndex selects for a weekday outside 0..6; the Japanese table needs
// one in the same place.
const char16_t* const kDayNames[] = {u"Sunday",   u"Monday", u"Tuesday",  u"Wednesday",
                                     u"Thursday", u"Friday", u"Saturday", u"null"};
const char16_t* const kJapaneseDayNames[] = {u"日", u"月", u"火", u"水",
                                             u"木", u"金", u"土", u"null"};

// The tokens in table order.
enum class Token {
  kYear4,
  kYear2,
  kYear,
  kMonthName,
  kMonthShort,
  kMonth2,
  kMonth,
  kDay2,
  kDay,
  kDayName,
  kDayShort,
  kDayJapanese,
  kAmPm,
  kHour2,
  kHour,
  kHour12_2,
  kHour12,
  kMinute2,
  kSecond2,
  kTenths,
  kHundredths2,
  kMillis3,
  kNone
};

// Lookup casts an index in this table straight to Token, so both lists must keep the same order
// and kNone must stay last.
const char16_t* const kTokens[] = {u"yyyy", u"yy",   u"y",   u"MMMM", u"MMM", u"MM", u"M", u"dd",
                                   u"d",    u"EEEE", u"EEE", u"E",    u"a",   u"HH", u"H", u"hh",
                                   u"h",    u"mm",   u"ss",  u"S",    u"SS",  u"SSS"};

// Matches the whole token, never a prefix: "SSSS" or a single "m" finds no entry and gives kNone.
Token Lookup(const String& token) {
  for (size_t i = 0; i < sizeof(kTokens) / sizeof(kTokens[0]); ++i) {
    if (token == kTokens[i]) return static_cast<Token>(i);
  }
  return Token::kNone;
}

// `digits` is a minimum width: 42 with 3 digits becomes "042", a longer number is written in full,
// and 0 means no padding.
void AppendNumber(String& out, int32_t value, size_t digits) {
  const IntFormatter text(value);
  for (size_t n = text.size(); n < digits; ++n) out.append(u'0');
  out.append(text.c_str(), text.size());
}

// Stops at the terminator, so a name shorter than `count`, such as the empty one for a bad month,
// is not read past its end.
void AppendPrefix(String& out, const char16_t* name, size_t count) {
  for (size_t i = 0; i < count && name[i] != u'\0'; ++i) out.append(name[i]);
}

const char16_t* MonthName(int32_t month) {
  return (month >= 1 && month <= 12) ? kMonthNames[month - 1] : u"";
}

// Negative weekdays, which dayOfWeek can return, must not become array indexes; they map to the
// extra entry 7.
size_t DayIndex(int32_t dayOfWeek) {
  return (dayOfWeek >= 0 && dayOfWeek <= 6) ? static_cast<size_t>(dayOfWeek) : 7;
}

// format calls this at each token boundary, often with nothing gathered, hence the early return
// for an empty token.
void Emit(const DateTime& t, const String& token, String& out) {
  if (token.empty()) return;
  switch (Lookup(token)) {
    case Token::kYear4:
      AppendNumber(out, t.year, 4);
      break;
    case Token::kYear2:
      AppendNumber(out, t.year % 100, 2);
      break;
    case Token::kYear:
      AppendNumber(out, t.year, 0);
      break;
    case Token::kMonthName:
      out += MonthName(t.month);
      break;
    case Token::kMonthShort:
      AppendPrefix(out, MonthName(t.month), 3);
      break;
    case Token::kMonth2:
      AppendNumber(out, t.month, 2);
      break;
    case Token::kMonth:
      AppendNumber(out, t.month, 0);
      break;
    case Token::kDay2:
      AppendNumber(out, t.day, 2);
      break;
    case Token::kDay:
      AppendNumber(out, t.day, 0);
      break;
    case Token::kDayName:
      out += kDayNames[DayIndex(t.dayOfWeek())];
      break;
    case Token::kDayShort:
      AppendPrefix(out, kDayNames[DayIndex(t.dayOfWeek())], 3);
      break;
    case Token::kDayJapanese:
      out += kJapaneseDayNames[DayIndex(t.dayOfWeek())];
      break;
    case Token::kAmPm:
      out += t.hour <= 11 ? u"AM" : u"PM";
      break;
    case Token::kHour2:
      AppendNumber(out, t.hour, 2);
      break;
    case Token::kHour:
      AppendNumber(out, t.hour, 0);
      break;
    case Token::kHour12_2:
      AppendNumber(out, t.hour % 12, 2);
      break;
    case Token::kHour12:
      AppendNumber(out, t.hour % 12, 0);
      break;
    case Token::kMinute2:
      AppendNumber(out, t.minute, 2);
      break;
    case Token::kSecond2:
      AppendNumber(out, t.second, 2);
      break;
    case Token::kTenths:
      // The fraction is cut, not rounded: 42 ms gives "0" here, "04" for SS and "042" for SSS.
      AppendNumber(out, t.milliseconds / 100, 0);
      break;
    case Token::kHundredths2:
      AppendNumber(out, t.milliseconds / 10, 2);
      break;
    case Token::kMillis3:
      AppendNumber(out, t.milliseconds, 3);
      break;
    case Token::kNone:
      break;
  }
}

inline bool IsLetter(char16_t u) {
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

}  // namespace

// One pass that gathers a run of equal unquoted letters in `pending` and emits it when the run
// ends, at a different letter, a non-letter or the end of the pattern.
String DateTime::format(const String& pattern) const {
  String out;
  String pending;
  bool quoted = false;
  const size_t n = pattern.length();
  for (size_t i = 0; i < n; ++i) {
    const char16_t unit = pattern[i];
    if (IsLetter(unit) && !quoted) {
      // Adjacent tokens need no separator: in "MMdd" the first d emits "MM" before it starts its
      // own run.
      if (!pending.empty() && pending[0] != unit) {
        Emit(*this, pending, out);
        pending.clear();
      }
      pending.append(unit);
      continue;
    }
    // Quoted letters also arrive here and are copied below. The pending token has to go out first
    // to keep the output in pattern order.
    Emit(*this, pending, out);
    pending.clear();
    if (unit == u'\'') {
      // A doubled apostrophe is tested before the toggle and leaves `quoted` alone, so it works
      // inside quotes too: 'o''clock' gives o'clock.
      if (i + 1 < n && pattern[i + 1] == u'\'') {
        out.append(u'\'');
        ++i;
      } else {
        quoted = !quoted;
      }
    } else {
      out.append(unit);
    }
  }
  // A token that reaches the end of the pattern has no following unit to flush it.
  Emit(*this, pending, out);
  return out;
}

}  // namespace qil
