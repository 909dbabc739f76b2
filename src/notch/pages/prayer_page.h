#pragma once
// The prayer page: an animated sky that follows the part of the day (judged from the day's prayer
// times), a city skyline with a parallax that follows the pointer, and over it the place, the
// clock, the coming prayer with its time, countdown and progress, and the day's five times. While
// the schedule loads, or when it failed, the scene stays and one centred line takes the content's
// place. The page has no buttons: a press on it only starts a swipe.
#include <string_view>

#include "clock/prayer.h"
#include "notch/page.h"
#include "notch/paint.h"

namespace qn::notch {

// The part of the day: "Pagi", "Siang", "Sore" or "Malam".
enum class DayPeriod : uint8_t { Morning, Midday, Afternoon, Night };
const char* day_period_label(DayPeriod period);
// From the schedule when there is one (day from Subuh to Maghrib), else from the hour (day 05:00
// to 17:59).
DayPeriod day_period(const clock::PrayerState& state, const clock::LocalDateTime& now);

// One line of "Geist" 12.5 centred in the box.
gfx::Status draw_centered_label(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, std::string_view text,
                                float x, float y, float width, float height, const gfx::Brush& brush);

// The page in the box args.g at the frame's time, the clock as the configuration shows it.
gfx::Status draw_prayer_page(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, const PageArgs& args,
                             float dx, float a);

class PrayerPage final : public Page {
 public:
  gfx::Status paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args, float dx,
                    float alpha) override;
  // The sky moves.
  bool lively() const override { return true; }
  // A new schedule, or a new state of the fetch.
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
};

}  // namespace qn::notch
