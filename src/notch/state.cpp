/*
 * Fills the overlay's state before its first tick, steps its springs and passes lyric queries to
 * its services. Seeding must come first, as it sets the width and the times later ticks compare
 * against.
 */
#include "notch/state.h"

#include "app/config.h"

namespace qn::notch {

void seed_notch_state(NotchState& s, const app::AppConfig& config, Instant setup_time, float volume_level,
                      bool volume_muted, platform::ScreenRect monitor) {
  using std::chrono::seconds;
  s.power.last_poll = setup_time - seconds(10);
  // Unlike the back-dated times, these start at the set-up itself.
  s.monitor_polled_at = setup_time;
  s.topmost_at = setup_time;
  s.painted_at = setup_time - seconds(10);
  s.volume_polled_at = setup_time;
  s.monitor = monitor;
  s.width_spring.value = config.width;
  s.width_spring.target = config.width;
  s.content_width = config.width;
  s.volume_level = volume_level;
  s.volume_muted = volume_muted;
  s.seen_show_laptop_battery = config.show_laptop_battery;
  s.seen_show_bluetooth_battery = config.show_bluetooth_battery;
  s.pages.for_each([&](Page& page) { page.set_up(config); });
}

bool step_springs(NotchState& s, float dt) {
  // Every spring is stepped, even once one reports motion.
  bool moving = step_spring(s.expand_spring, dt);
  // The call runs even when moving is already true; a short-circuiting || would freeze later
  // springs until earlier ones settled.
  moving |= step_spring(s.page_spring, dt);
  moving |= step_spring(s.hud_spring, dt);
  moving |= step_spring(s.peek_spring, dt);
  moving |= step_spring(s.width_spring, dt);
  moving |= step_spring(s.extra_height_spring, dt);
  return moving;
}

// Dereferences both handles unchecked, relying on the service slots never being empty.
std::optional<media::LyricDisplay> current_lyric_display(const NotchState& s, float offset_secs,
                                                         const media::MediaState& media) {
  return s.lyrics->current_lyric_display(*s.smart_sync, offset_secs, media);
}

std::optional<std::string> current_lyric_text(const NotchState& s, float offset_secs, const media::MediaState& media) {
  return s.lyrics->current_lyric_text(*s.smart_sync, offset_secs, media);
}

}  // namespace qn::notch
