/*
 * Turns civil time fields into display text and computes the weekday on which a month starts,
 * using plain arithmetic and fixed tables, with no locale or system clock involved.
 */
#include "clock/clock_text.h"

#include <algorithm>

#include <fmt/format.h>

namespace qn::clock {

LocalDateTime local_date_time(const CivilTime& t) {
  return {t.year, t.month, t.day, t.weekday, t.hour, t.minute};
}

std::string clock_text(uint16_t hour, uint16_t minute, bool clock_24h) {
  if (clock_24h) return fmt::format("{:02}:{:02}", hour, minute);
  // Hours 0 and 12 both give 0 here and are shown as 12; 13 gives 1.
  unsigned h12 = hour % 12;
  if (h12 == 0) h12 = 12;
  return fmt::format("{}:{:02} {}", h12, minute, hour < 12 ? "AM" : "PM");
}

std::string short_date_text(const LocalDateTime& t) {
  const char* weekday = t.weekday <= 6 ? WEEKDAY_ABBREVIATIONS[t.weekday] : "";
  const unsigned month_index = t.month == 0 ? 0u : t.month - 1u;
  const char* month = month_index <= 11 ? MONTH_ABBREVIATIONS[month_index] : "";
  return fmt::format("{} {} {}", weekday, t.day, month);
}

uint32_t weekday_of(int32_t year, uint16_t month) {
  static constexpr int SAKAMOTO_OFFSETS[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int m = std::clamp<int>(month, 1, 12);
  // The "month < 3" test uses the month as given, so month 0 counts as January here too.
  const int64_t y = static_cast<int64_t>(year) - (month < 3 ? 1 : 0);
  // January and February count with the year before, so a leap day comes last. January 2024: 2023
  // + 505 - 20 + 5 + 0 + 1 = 2514, remainder 1, Monday.
  const int64_t s = y + y / 4 - y / 100 + y / 400 + SAKAMOTO_OFFSETS[m - 1] + 1;
  int64_t r = s % 7;
  if (r < 0) r += 7;
  return static_cast<uint32_t>(r);
}

}  // namespace qn::clock
