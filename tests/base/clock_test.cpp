/*
 * Checks the conversion between Unix milliseconds and civil time, then the two clocks that report
 * both. A civil time carries its own UTC offset, so it converts back without further input. The
 * test clock is moved by hand and keeps a monotonic instant apart from its adjustable wall time.
 * The system clock is compared with itself under a fixed zone, which changes process-wide state
 * for the length of that test.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qn {
namespace {

using namespace std::chrono_literals;

CivilTime civil(int32_t y, uint16_t mo, uint16_t d, uint16_t wd, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms,
                int32_t off) {
  return CivilTime{y, mo, d, wd, h, mi, s, ms, off};
}

TEST(Clock, CivilFromUnixMillisTable) {
  // Months and days count from 1, and weekday 4 is Thursday. Times before 1970 must round down, so
  // -1 ms is the last millisecond of 1969. For the offset of 25200 s, 17:00 UTC on 31 December
  // plus 7 hours gives midnight on 1 January 2026.
  const struct {
    int64_t ms;
    int32_t offset;
    CivilTime want;
  } cases[] = {
      {0, 0, civil(1970, 1, 1, 4, 0, 0, 0, 0, 0)},
      {-1, 0, civil(1969, 12, 31, 3, 23, 59, 59, 999, 0)},
      {951782400000, 0, civil(2000, 2, 29, 2, 0, 0, 0, 0, 0)},  // leap day of a 400-year
      {951868799999, 0, civil(2000, 2, 29, 2, 23, 59, 59, 999, 0)},
      {1709164800000, 0, civil(2024, 2, 29, 4, 0, 0, 0, 0, 0)},
      {-2208988800000, 0, civil(1900, 1, 1, 1, 0, 0, 0, 0, 0)},
      {-2203891200000, 0, civil(1900, 3, 1, 4, 0, 0, 0, 0, 0)},  // 1900 has no 29 February
      {1767200400000, 25200, civil(2026, 1, 1, 4, 0, 0, 0, 0, 25200)},  // the offset crosses the year
      {1767225599999, 0, civil(2025, 12, 31, 3, 23, 59, 59, 999, 0)},
      {1767225600000, -18000, civil(2025, 12, 31, 3, 19, 0, 0, 0, -18000)},
      {1735689599999, 19800, civil(2025, 1, 1, 3, 5, 29, 59, 999, 19800)},
      {1700000000123, -34200, civil(2023, 11, 14, 2, 12, 43, 20, 123, -34200)},
      {-62167219200000, 0, civil(0, 1, 1, 6, 0, 0, 0, 0, 0)},  // year 0 (1 BC), a Saturday
      {-62167219200001, 0, civil(-1, 12, 31, 5, 23, 59, 59, 999, 0)},
      {253402300799999, 0, civil(9999, 12, 31, 5, 23, 59, 59, 999, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(civil_from_unix_millis(c.ms, c.offset), c.want) << c.ms << " " << c.offset;
    EXPECT_EQ(unix_millis_from_civil(c.want), c.ms) << c.ms << " " << c.offset;
  }
}

TEST(Clock, RoundTripsAcrossFourCenturies) {
  // Steps of a little over 3 days and 7 hours walk every month, weekday and leap rule.
  for (int64_t ms = -12'622'780'800'000; ms < 12'622'780'800'000; ms += 284'400'007) {
    // The loop covers 146097 days, one full 400-year Gregorian cycle, on each side of 1970. The
    // fixed hour of offset must cancel out on the way back.
    const CivilTime t = civil_from_unix_millis(ms, 3600);
    ASSERT_EQ(unix_millis_from_civil(t), ms);
  }
}

TEST(Clock, FromCivilCarriesFieldsPastTheirRange) {
  EXPECT_EQ(unix_millis_from_civil(civil(2025, 13, 1, 0, 0, 0, 0, 0, 0)),
            unix_millis_from_civil(civil(2026, 1, 1, 0, 0, 0, 0, 0, 0)));
  // January has 31 days, so day 60 is 29 days into February, which exists in the leap year 2024.
  EXPECT_EQ(unix_millis_from_civil(civil(2024, 1, 60, 0, 0, 0, 0, 0, 0)),
            unix_millis_from_civil(civil(2024, 2, 29, 0, 0, 0, 0, 0, 0)));
  // Month 0 carries backwards, to December of the year before.
  EXPECT_EQ(unix_millis_from_civil(civil(2024, 0, 1, 0, 0, 0, 0, 0, 0)),
            unix_millis_from_civil(civil(2023, 12, 1, 0, 0, 0, 0, 0, 0)));
}

TEST(TestClock, AdvanceMovesAllThreeReadings) {
  TestClock clock;
  clock.set_utc_offset(7 * 3600);
  // The offset has to be set first: local time is turned into Unix time through the offset in
  // force, and a later change of offset would shift the local reading.
  clock.set_local_time(2025, 12, 31, 23, 59, 59, 500);
  const Instant start = clock.now();
  const int64_t unix_start = clock.unix_millis();
  clock.advance(700ms);
  EXPECT_EQ(clock.now() - start, 700ms);
  EXPECT_EQ(clock.unix_millis() - unix_start, 700);
  // 59.500 s plus 700 ms is 60.200 s, which carries through minute, hour, day, month and year.
  EXPECT_EQ(clock.local_now(), civil(2026, 1, 1, 4, 0, 0, 0, 200, 25200));
  // Sub-millisecond steps add up instead of being lost.
  for (int i = 0; i < 4; ++i) clock.advance(250us);
  // Four steps of 250 us make one whole millisecond on top of the earlier 700.
  EXPECT_EQ(clock.unix_millis() - unix_start, 701);
  clock.advance(-1h);
  // A negative step must not move the monotonic instant back.
  EXPECT_EQ(clock.now() - start, 701ms);
}

TEST(TestClock, WallTimeChangesLeaveTheMonotonicInstant) {
  TestClock clock;
  const Instant start = clock.now();
  // A new test clock starts on a Monday at 08:00 with no offset, which gives tests a fixed
  // starting point.
  EXPECT_EQ(clock.local_now(), civil(2026, 1, 5, 1, 8, 0, 0, 0, 0));
  clock.set_unix_millis(0);
  EXPECT_EQ(clock.local_now(), civil(1970, 1, 1, 4, 0, 0, 0, 0, 0));
  clock.set_utc_offset(-3600);
  // Changing the offset alters how the moment is shown, not the moment itself.
  EXPECT_EQ(clock.unix_millis(), 0);
  EXPECT_EQ(clock.local_now(), civil(1969, 12, 31, 3, 23, 0, 0, 0, -3600));
  clock.set_local_time(2024, 2, 29, 12, 0);
  // Noon at one hour behind UTC is 13:00 UTC, hence 13 hours after that day's midnight.
  EXPECT_EQ(clock.unix_millis(), 1709164800000 + 13 * 3'600'000);
  EXPECT_EQ(clock.now(), start);
}

// Restores TZ so that other tests keep the process's own zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The old value is copied because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ value.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set, in which case the destructor removes it instead of setting an empty
  // value.
  std::optional<std::string> old_;
};

TEST(SystemClock, LocalTimeAgreesWithUnixTimeAndTheZone) {
  // POSIX zone strings count hours west of Greenwich as positive, so -5:30 is 5.5 hours east, or
  // 19800 s.
  const ScopedTimeZone zone("<+0530>-5:30");  // a fixed zone without daylight saving
  const Clock& clock = system_clock();
  const int64_t before = clock.unix_millis();
  const CivilTime local = clock.local_now();
  const int64_t after = clock.unix_millis();
  EXPECT_EQ(local.utc_offset_seconds, 19800);
  const int64_t read = unix_millis_from_civil(local);
  // The local reading was taken between two Unix readings, so it must fall between them; equal
  // values are fine within one millisecond.
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
  EXPECT_EQ(local.weekday, civil_from_unix_millis(read, 19800).weekday);
  const Instant a = clock.now();
  EXPECT_LE(a, clock.now());
}

}  // namespace
}  // namespace qn
