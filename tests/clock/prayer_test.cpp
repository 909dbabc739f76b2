// The coming prayer of a day's schedule and the countdown text.
#include "clock/prayer.h"

#include <gtest/gtest.h>

namespace qn::clock {
namespace {

PrayerReady schedule(uint16_t subuh_h = 4, uint16_t subuh_m = 35) {
  PrayerReady r;
  r.times = {PrayerTime{"Subuh", subuh_h, subuh_m}, PrayerTime{"Dzuhur", 11, 55}, PrayerTime{"Ashar", 15, 14},
             PrayerTime{"Maghrib", 17, 58}, PrayerTime{"Isya", 19, 9}};
  return r;
}

TEST(NextPrayer, ChoosesTheComingPrayerWithMinutesLeftAndProgress) {
  struct Case {
    uint32_t now;
    const char* name;
    int32_t left;
    float progress;
  };
  const Case cases[] = {
      {180, "Subuh", 95, 471.0f / 566.0f},       // 03:00, the span from yesterday's Isya
      {715, "Ashar", 199, 0.0f},                 // exactly 11:55: Dzuhur is past
      {1200, "Subuh", 515, 51.0f / 566.0f},      // 20:00, tomorrow's Subuh
      {1149, "Subuh", 566, 0.0f},                // exactly 19:09
      {1439, "Subuh", 276, 290.0f / 566.0f},     // the last minute of the day
  };
  for (const Case& c : cases) {
    const NextPrayer n = next_prayer(schedule(), c.now);
    EXPECT_STREQ(n.name, c.name) << c.now;
    EXPECT_EQ(n.minutes_left, c.left) << c.now;
    EXPECT_FLOAT_EQ(n.progress, c.progress) << c.now;
  }
  // Tomorrow's Subuh keeps its own time, not shifted by a day.
  EXPECT_EQ(next_prayer(schedule(), 1200).hour, 4);
}

TEST(NextPrayer, TimesOutOfOrderStillGiveAResult) {
  auto s = schedule(12, 0);  // Subuh after Dzuhur
  const NextPrayer n = next_prayer(s, 800);
  EXPECT_STREQ(n.name, "Ashar");
  EXPECT_GE(n.progress, 0.0f);
  EXPECT_LE(n.progress, 1.0f);
}

TEST(PrayerCountdown, Texts) {
  EXPECT_EQ(prayer_countdown_text(125), "dalam 2 j 5 m");
  EXPECT_EQ(prayer_countdown_text(60), "dalam 1 j 0 m");
  EXPECT_EQ(prayer_countdown_text(59), "dalam 59 m");
  EXPECT_EQ(prayer_countdown_text(1), "dalam 1 m");
  EXPECT_EQ(prayer_countdown_text(0), "sekarang");
  EXPECT_EQ(prayer_countdown_text(-5), "sekarang");
  EXPECT_EQ(prayer_time_text(4, 5), "04:05");
}

}  // namespace
}  // namespace qn::clock
