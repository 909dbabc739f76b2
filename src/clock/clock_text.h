#pragma once
// The clock text and the short Indonesian date shown by the pill, the pages and the settings
// preview, and the weekday of a month's first day that the calendar grid starts from.
#include <cstdint>
#include <string>

#include "base/clock.h"

namespace qn::clock {

// The local wall-clock time, read once per tick and handed to every painter. Seconds are not
// kept: nothing in the notch shows them.
struct LocalDateTime {
  int32_t year = 1970;
  uint16_t month = 1;    // 1..12
  uint16_t day = 1;      // 1..31
  uint16_t weekday = 4;  // 0 = Sunday .. 6 = Saturday
  uint16_t hour = 0;
  uint16_t minute = 0;
  bool operator==(const LocalDateTime&) const = default;
};

LocalDateTime local_date_time(const CivilTime& t);

inline constexpr const char* WEEKDAY_ABBREVIATIONS[7] = {"Min", "Sen", "Sel", "Rab", "Kam", "Jum", "Sab"};
inline constexpr const char* MONTH_ABBREVIATIONS[12] = {"Jan", "Feb", "Mar", "Apr", "Mei", "Jun",
                                                        "Jul", "Agu", "Sep", "Okt", "Nov", "Des"};

// "09:05" with the 24-hour flag, else "9:05 AM" (12:00 AM at midnight, 12:30 PM after noon).
std::string clock_text(uint16_t hour, uint16_t minute, bool clock_24h);
// "Sen 5 Jan". Out-of-range weekday or month give an empty part (the spaces stay); month 0 reads
// as January.
std::string short_date_text(const LocalDateTime& t);
// Weekday (0 = Sunday) of day 1 of the month, proleptic Gregorian; the month is clamped to 1..12.
uint32_t weekday_of(int32_t year, uint16_t month);

}  // namespace qn::clock
