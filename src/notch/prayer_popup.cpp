/*
 * Turns the current minute, the prayer times and a test flag into at most one popup per call. A
 * test request is handled first and ends the call; otherwise the setting, the times, the minute
 * and the memo are checked in turn.
 */
#include "notch/prayer_popup.h"

#include <algorithm>
#include <cstring>

#include "app/config.h"
#include "notch/state.h"

namespace qn::notch {

void raise_prayer_hud(NotchState& state, const app::AppConfig& config, const clock::LocalDateTime& now,
                      Instant instant, std::atomic<bool>& test_requested) {
  const uint32_t minute_of_day = uint32_t{now.hour} * 60 + now.minute;
  // Reads and clears the flag in one step. The test ignores the setting and leaves the memo
  // untouched.
  if (test_requested.exchange(false)) {
    const clock::PrayerState snapshot = state.prayer->prayer_snapshot();
    if (const auto* ready = std::get_if<clock::PrayerReady>(&snapshot)) {
      const clock::NextPrayer next = clock::next_prayer(*ready, minute_of_day);
      show_prayer_hud(state.hud, next.name, clock::prayer_time_text(next.hour, next.minute), instant);
    } else {
      show_prayer_hud(state.hud, "Isya", "19:14", instant);
    }
    return;
  }
  if (!config.hud_prayer) return;
  const clock::PrayerState snapshot = state.prayer->prayer_snapshot();
  const auto* ready = std::get_if<clock::PrayerReady>(&snapshot);
  if (ready == nullptr) return;
  // Matches the exact minute: 19:14 is 1154.
  const auto entry = std::find_if(ready->times.begin(), ready->times.end(), [&](const clock::PrayerTime& p) {
    return uint32_t{p.hour} * 60 + p.minute == minute_of_day;
  });
  if (entry == ready->times.end()) return;
  PrayerAnnounced& memo = state.last_prayer_announced;
  const bool same_day = memo.year == static_cast<uint32_t>(now.year) && memo.month == now.month && memo.day == now.day;
  if (memo.name && same_day && *memo.name == entry->name) return;
  // Later calls within this minute find the same name and day and return.
  memo = {static_cast<uint32_t>(now.year), now.month, now.day, std::string(entry->name)};
  show_prayer_hud(state.hud, entry->name, clock::prayer_time_text(entry->hour, entry->minute), instant);
}

}  // namespace qn::notch
