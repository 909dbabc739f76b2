/*
 * Finds the coming prayer in a day's schedule and words its time and countdown. Times are compared
 * as minutes of the day, in the order of the array, which is expected to ascend.
 */
#include "clock/prayer.h"

#include <fmt/format.h>

#include <algorithm>

namespace qn::clock {

NextPrayer next_prayer(const PrayerReady& schedule, uint32_t now_minute) {
  const auto& t = schedule.times;
  auto at = [&](size_t k) { return static_cast<int32_t>(t[k].hour) * 60 + static_cast<int32_t>(t[k].minute); };
  const int32_t now = static_cast<int32_t>(now_minute);
  const int32_t f = at(0), i = at(4);
  size_t coming = 0;
  int32_t coming_min = 0, previous_min = 0;
  if (now < f) {
    // Yesterday's last prayer is placed before midnight: at 03:00 (180) with times 04:30 (270) and
    // 19:00, it lies at 1140 - 1440 = -300, so progress is 480 / 570.
    coming = 0, coming_min = f, previous_min = i - 1440;
  } else if (now < at(1)) {
    coming = 1, coming_min = at(1), previous_min = f;
  } else if (now < at(2)) {
    coming = 2, coming_min = at(2), previous_min = at(1);
  } else if (now < at(3)) {
    coming = 3, coming_min = at(3), previous_min = at(2);
  } else if (now < i) {
    coming = 4, coming_min = i, previous_min = at(3);
  } else {
    coming = 0, coming_min = f + 1440, previous_min = i;
  }
  int32_t span = coming_min - previous_min;
  // Equal or descending times would give a span of zero or less; 1 keeps the division valid.
  if (span < 2) span = 1;
  const float progress =
      std::clamp(static_cast<float>(now - previous_min) / static_cast<float>(span), 0.0f, 1.0f);
  return {t[coming].name, t[coming].hour, t[coming].minute, coming_min - now, progress};
}

std::string prayer_countdown_text(int32_t minutes_left) {
  if (minutes_left >= 60) return fmt::format("dalam {} j {} m", minutes_left / 60, minutes_left % 60);
  if (minutes_left >= 1) return fmt::format("dalam {} m", minutes_left);
  return "sekarang";
}

std::string prayer_time_text(uint16_t hour, uint16_t minute) { return fmt::format("{:02}:{:02}", hour, minute); }

}  // namespace qn::clock
