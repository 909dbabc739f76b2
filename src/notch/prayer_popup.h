#pragma once
// The coming prayer of a day's schedule and the rule that raises the prayer popup at the minute of
// a prayer, once per prayer and day, plus the settings window's test button.
#include <atomic>
#include <cstdint>
#include <string>

#include "clock/clock_text.h"
#include "notch/services.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::notch {

struct NotchState;

struct NextPrayer {
  const char* name = "";
  uint16_t hour = 0;
  uint16_t minute = 0;
  int32_t minutes_left = 0;  // at least 1 for any minute of the day
  float progress = 0;        // 0..1 of the span from the previous prayer to this one
};

// `now`: minute of the local day (hour * 60 + minute). A prayer whose minute is now is past.
NextPrayer next_prayer(const PrayerReady& schedule, uint32_t now);

// "dalam {h} j {m} m", "dalam {m} m" or "sekarang".
std::string prayer_countdown_text(int32_t minutes_left);

// "HH:MM".
std::string prayer_time_text(uint16_t hour, uint16_t minute);

// Once per full tick, after the tick's prayer_request: takes the test flag (a test popup for this
// tick instead of the minute match), else raises the popup of the prayer whose minute it is, unless
// that prayer was already announced today.
void raise_prayer_hud(NotchState& state, const app::AppConfig& config, const clock::LocalDateTime& now,
                      Instant instant, std::atomic<bool>& test_requested);

}  // namespace qn::notch
