/*
 * Converts between Unix milliseconds and calendar time at a UTC offset, and builds a system clock
 * and a settable test clock on that. Both clocks keep a steady instant for measuring time apart
 * from the wall time that can be set. The test clock guards its instant, wall time and offset with
 * one mutex; advance() moves the first two together, while the setters leave the instant alone.
 */
#include "base/clock.h"

#include <time.h>

namespace qn {
namespace {

constexpr int64_t MS_PER_DAY = 86'400'000;

// C++ division truncates towards zero, which would put times before 1970 on the wrong day. One
// millisecond before the epoch must be day -1, not day 0; floor_mod then gives 86399999 as its
// time of day.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date; month 1..12. The year is counted from
// March so that the leap day falls at the end of it (H. Hinnant's days_from_civil).
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the last months of the year before.
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;                                     // 0..399
  // (153 * n + 2) / 5 is the number of days before the n-th month from March: 0 for March, 31 for
  // April.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;   // 0..365
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;             // 0..146096
  return era * 146097 + doe - 719468;
}

struct Date {
  int64_t year, month, day;
};

// The inverse of days_from_civil, also counting years from March.
constexpr Date civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the era's last day, 146096, this gives
  // 145999 / 365 = 399; without the last term it would be 400, outside the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2), m, d};
}

int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

CivilTime civil_from_unix_millis(int64_t ms, int32_t utc_offset_seconds) {
  // Days and the time of day are split before the offset is added, so no sum can overflow.
  const int64_t rest = floor_mod(ms, MS_PER_DAY) + int64_t{utc_offset_seconds} * 1000;
  // The offset may carry into a neighbouring day. For ms = -1 at +7 hours, rest is 111599999, so
  // days is -1 + 1 = 0 and the time is 06:59:59.999.
  const int64_t days = floor_div(ms, MS_PER_DAY) + floor_div(rest, MS_PER_DAY);
  const int64_t of_day = floor_mod(rest, MS_PER_DAY);
  const Date date = civil_from_days(days);
  CivilTime t;
  t.year = static_cast<int32_t>(date.year);
  t.month = static_cast<uint16_t>(date.month);
  t.day = static_cast<uint16_t>(date.day);
  t.weekday = static_cast<uint16_t>(floor_mod(days + 4, 7));  // 1970-01-01 was a Thursday
  t.hour = static_cast<uint16_t>(of_day / 3'600'000);
  t.minute = static_cast<uint16_t>(of_day / 60'000 % 60);
  t.second = static_cast<uint16_t>(of_day / 1000 % 60);
  t.millisecond = static_cast<uint16_t>(of_day % 1000);
  t.utc_offset_seconds = utc_offset_seconds;
  return t;
}

// Takes out-of-range fields by carrying: month 13 is January of the next year, and 30 February of
// a common year is 2 March. The weekday is ignored.
int64_t unix_millis_from_civil(const CivilTime& t) {
  const int64_t month0 = int64_t{t.month} - 1;
  const int64_t days = days_from_civil(t.year + floor_div(month0, 12), floor_mod(month0, 12) + 1, 1) + t.day - 1;
  return days * MS_PER_DAY + int64_t{t.hour} * 3'600'000 + int64_t{t.minute} * 60'000 + int64_t{t.second} * 1000 +
         t.millisecond - int64_t{t.utc_offset_seconds} * 1000;
}

Instant SystemClock::now() const { return std::chrono::steady_clock::now(); }

int64_t SystemClock::unix_millis() const { return unix_millis_now(); }

CivilTime SystemClock::local_now() const {
  const int64_t ms = unix_millis_now();
  // Rounded down like the millisecond part below, so that the two add up to ms before 1970 too.
  const time_t seconds = static_cast<time_t>(floor_div(ms, 1000));
  tm local{};
  // If the zone conversion fails, the time is given in UTC with offset 0.
  if (localtime_r(&seconds, &local) == nullptr) return civil_from_unix_millis(ms, 0);
  CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = static_cast<uint16_t>(local.tm_mon + 1);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.weekday = static_cast<uint16_t>(local.tm_wday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec);
  t.millisecond = static_cast<uint16_t>(floor_mod(ms, 1000));
  t.utc_offset_seconds = static_cast<int32_t>(local.tm_gmtoff);
  return t;
}

// Built on the first call, which C++ makes thread-safe, and shared by all callers.
const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

Instant TestClock::now() const {
  std::lock_guard lock(mutex_);
  return instant_;
}

int64_t TestClock::unix_millis() const {
  std::lock_guard lock(mutex_);
  return floor_div(unix_.count(), 1'000'000);
}

CivilTime TestClock::local_now() const {
  std::lock_guard lock(mutex_);
  return civil_from_unix_millis(floor_div(unix_.count(), 1'000'000), offset_seconds_);
}

// A negative step is ignored, so the instant never runs backwards.
void TestClock::advance(std::chrono::nanoseconds d) {
  if (d.count() < 0) return;
  std::lock_guard lock(mutex_);
  instant_ += d;
  unix_ += d;
}

void TestClock::set_unix_millis(int64_t ms) {
  std::lock_guard lock(mutex_);
  unix_ = std::chrono::milliseconds(ms);
}

// Changes only how the wall time is shown. set_local_time uses the offset in force when it is
// called, so set the offset first.
void TestClock::set_utc_offset(int32_t seconds) {
  std::lock_guard lock(mutex_);
  offset_seconds_ = seconds;
}

void TestClock::set_local_time(int32_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                               unsigned second, unsigned millisecond) {
  std::lock_guard lock(mutex_);
  CivilTime t;
  t.year = year;
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  t.millisecond = static_cast<uint16_t>(millisecond);
  t.utc_offset_seconds = offset_seconds_;
  // Stored as UTC: 09:00 at an offset of +7 hours is kept as 02:00.
  unix_ = std::chrono::milliseconds(unix_millis_from_civil(t));
}

}  // namespace qn
