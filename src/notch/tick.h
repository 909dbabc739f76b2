#pragma once
// One tick of the notch: read the world around it (monitor, visibility, power, time, media,
// volume, shelf, pointer), keep the services supplied with requests, raise popups, decide whether
// the panel is open, hand the user's input on, step the springs and paint a frame only when
// something visible may have changed. It runs on the overlay thread and never waits for another
// thread.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "app/config.h"
#include "app/flags.h"
#include "app/wheel_hook.h"
#include "base/clock.h"
#include "notch/frame.h"
#include "notch/input.h"
#include "assistant/assistant.h"
#include "clock/holidays.h"
#include "clock/prayer.h"
#include "media/lyrics.h"
#include "media/media_state.h"
#include "media/volume.h"
#include "shelf/shelf.h"
#include "notch/state.h"
#include "platform/power_source.h"
#include "platform/window_system.h"

namespace qn::notch {

// What a tick reads besides the state and the configuration. Everything time-related comes from
// `clock`, so tests run ticks on a TestClock.
struct TickEnv {
  const Clock& clock;
  platform::WindowSystem& windows;  // monitor, pointer and Caps Lock
  platform::PowerSource& power;
  media::VolumeEndpoint& volume;
  NotchInputCell& input;
  std::atomic<bool>& prayer_test_requested = app::PRAYER_HUD_TEST_REQUESTED;
  const PagePainters& painters = default_page_painters();
  std::FILE* err = stderr;  // where the paint-failure line goes
};

// Fixed intervals of the tick.
inline constexpr std::chrono::seconds MONITOR_POLL_INTERVAL{5};
inline constexpr std::chrono::milliseconds VOLUME_POLL_INTERVAL{200};
inline constexpr std::chrono::seconds TOPMOST_INTERVAL{2};
inline constexpr std::chrono::seconds REPAINT_INTERVAL{10};

// Returns true while something animates (the frame loop then ticks faster). dt: seconds since
// the previous turn, 0 or more.
bool overlay_tick(NotchState& state, const app::AppConfig& config, float dt, TickEnv& env);

// What the input step of the tick is given.
struct InputContext {
  std::span<const app::PageKind> pages;
  std::optional<size_t> current_page;  // index of the current page kind; none when out of range
  bool open = false;                   // the panel is more than 18 % open
  float expand_value = 0;              // the expand spring before this tick's step
  app::WheelSums wheel;
  std::optional<bool> button_down;  // the left button now; none when the pointer could not be read
  Instant now{};
};

// Turns the input recorded since the last tick into actions. Clicks count only once the panel is
// at least half open. A button found up with no release recorded (released outside the window)
// ends the press as a release would, without judging a swipe.
void dispatch_input(NotchState& state, const app::AppConfig& config, NotchInputCell& input,
                    const InputContext& context);

// Files dropped on the notch go to the shelf and open the notch on the shelf page, only while the
// shelf is enabled; otherwise they are discarded.
void stage_dropped_files(NotchState& state, const app::AppConfig& config, NotchInputCell& input,
                         std::span<const app::PageKind> pages);

// The playback position now: the snapshot's, plus the time since it while playing and not
// stalled, clamped to the track (or to at least 0 without a duration).
double estimate_position(const media::MediaState& media, Instant now);

// The 64-bit key of everything the frame shows that can change without an animation. Never 0
// (0 in paint_hash forces a repaint).
uint64_t frame_key(const NotchState& state, const app::AppConfig& config, const clock::LocalDateTime& now,
                   const app::PowerReading& power, const media::MediaState& media, double position,
                   const std::optional<HudEvent>& popup);

}  // namespace qn::notch
