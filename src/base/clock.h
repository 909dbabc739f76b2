#pragma once
// Time, behind one interface. Every rule that depends on time takes a `Clock`, so tests move a
// TestClock instead of sleeping, and the three readings (monotonic, Unix, local wall time) come
// from one place.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace qn {

using Instant = std::chrono::steady_clock::time_point;

// A local (or UTC, with offset 0) calendar time in the proleptic Gregorian calendar.
struct CivilTime {
  int32_t year = 1970;
  uint16_t month = 1;  // 1..12
  uint16_t day = 1;    // 1..31
  uint16_t weekday = 4;  // 0 = Sunday .. 6 = Saturday
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;
  int32_t utc_offset_seconds = 0;  // local time minus UTC
  bool operator==(const CivilTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic: for intervals and deadlines; never jumps with the wall clock.
  virtual Instant now() const = 0;
  virtual CivilTime local_now() const = 0;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual int64_t unix_millis() const = 0;
};

// The real clocks: steady_clock, the system's real-time clock and its local time zone.
class SystemClock final : public Clock {
 public:
  Instant now() const override;
  CivilTime local_now() const override;
  int64_t unix_millis() const override;
};

const Clock& system_clock();

// A clock that moves only when told; safe to read from worker threads while a test moves it.
// It starts at a fixed Instant, at 2026-01-05 08:00:00 UTC (a Monday) and with UTC offset 0.
class TestClock final : public Clock {
 public:
  Instant now() const override;
  CivilTime local_now() const override;
  int64_t unix_millis() const override;

  // Moves the monotonic instant and the wall time (Unix and local) together. A negative
  // duration is ignored: a monotonic clock never runs backward.
  void advance(std::chrono::nanoseconds d);
  // These move the wall time only, as a clock change or a time-zone change would.
  void set_unix_millis(int64_t ms);
  void set_utc_offset(int32_t seconds);
  // Sets the wall time so that the local time reads this (with the current UTC offset).
  void set_local_time(int32_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second = 0, unsigned millisecond = 0);

 private:
  mutable std::mutex mutex_;
  Instant instant_{std::chrono::hours(1)};
  std::chrono::nanoseconds unix_{std::chrono::milliseconds(1'767'600'000'000)};
  int32_t offset_seconds_ = 0;
};

// Pure conversions (proleptic Gregorian, any year a 64-bit millisecond count can reach).
CivilTime civil_from_unix_millis(int64_t ms, int32_t utc_offset_seconds);
// The inverse; `weekday` is ignored and `utc_offset_seconds` is used. Fields past their range
// carry over (month 13 is January of the next year, day 32 of January is 1 February).
int64_t unix_millis_from_civil(const CivilTime& t);

}  // namespace qn
