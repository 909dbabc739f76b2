/*
 * Checks the clock text, the short date and the weekday of a month's first day against tables,
 * including fields out of range.
 */
#include "clock/clock_text.h"

#include <gtest/gtest.h>

namespace qn::clock {
namespace {

TEST(ClockTextTest, Table) {
  // In 12-hour form hours 0 and 12 both show as 12 and the hour has no leading zero; minutes
  // always have two digits.
  struct Case {
    uint16_t hour, minute;
    bool h24;
    const char* text;
  };
  const Case cases[] = {
      {9, 5, true, "09:05"},    {23, 59, true, "23:59"},   {0, 0, true, "00:00"},
      {0, 0, false, "12:00 AM"}, {12, 0, false, "12:00 PM"}, {12, 30, false, "12:30 PM"},
      {7, 3, false, "7:03 AM"},  {9, 5, false, "9:05 AM"},   {23, 59, false, "11:59 PM"},
      {13, 0, false, "1:00 PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_text(c.hour, c.minute, c.h24), c.text) << c.hour << ":" << c.minute;
}

TEST(ClockTextTest, ShortDate) {
  // Weekdays count from 0 for Sunday ("Min"), months from 1. Weekday 7 and month 13 give empty
  // names.
  struct Case {
    uint16_t weekday, day, month;
    const char* text;
  };
  const Case cases[] = {
      {1, 5, 1, "Sen 5 Jan"}, {0, 31, 8, "Min 31 Agu"}, {0, 28, 12, "Min 28 Des"}, {6, 17, 5, "Sab 17 Mei"},
      {3, 1, 0, "Rab 1 Jan"},  // month 0 reads as January
      {7, 9, 13, " 9 "},       // both parts out of range, the separators stay
  };
  for (const auto& c : cases) {
    LocalDateTime t;
    t.weekday = c.weekday;
    t.day = c.day;
    t.month = c.month;
    EXPECT_EQ(short_date_text(t), c.text);
  }
}

TEST(ClockTextTest, WeekdayOf) {
  // The March rows depend on February's length: 2000 is a leap year, 1900 is not.
  struct Case {
    int32_t year;
    uint16_t month;
    uint32_t weekday;
  };
  const Case cases[] = {
      {2024, 2, 4}, {2026, 1, 4}, {2000, 3, 3}, {1900, 3, 4}, {2025, 6, 0}, {2024, 3, 5}, {2023, 12, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(weekday_of(c.year, c.month), c.weekday) << c.year << "-" << c.month;
  // Months are clamped to 1..12.
  EXPECT_EQ(weekday_of(2026, 0), weekday_of(2026, 1));
  EXPECT_EQ(weekday_of(2026, 13), weekday_of(2026, 12));
  EXPECT_EQ(weekday_of(2026, 200), weekday_of(2026, 12));
}

}  // namespace
}  // namespace qn::clock
