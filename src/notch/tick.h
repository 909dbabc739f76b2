#pragma once
// One tick of the notch: read the world around it (monitor, visibility, power, time, media,
// volume, shelf, pointer), keep the services supplied with requests, raise popups, decide whether
// the panel is open, hand the user's input on, step the springs and paint a frame only when
// something visible may have changed. It runs on the overlay thread and never waits for another
// thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/config.h"
#include "app/flags.h"
#include "app/power.h"
#include "base/clock.h"
#include "clock/clock_text.h"
#include "media/media_state.h"
#include "media/volume.h"
#include "notch/dispatch.h"
#include "notch/frame_inputs.h"
#include "notch/hud.h"
#include "notch/input.h"
#include "notch/page.h"
#include "notch/pages/pages.h"
#include "platform/clipboard.h"
#include "platform/power_source.h"
#include "platform/window_system.h"

namespace qn::notch {

struct NotchState;

// What a tick reads besides the state and the configuration. Everything time-related comes from
// `clock`, so tests run ticks on a TestClock.
struct TickEnv {
  const Clock& clock;
  platform::WindowSystem& windows;  // monitor, pointer and Caps Lock
  app::PowerWorker& power;
  media::VolumeEndpoint& volume;
  NotchInputCell& input;
  std::atomic<bool>& prayer_test_requested = app::PRAYER_HUD_TEST_REQUESTED;
  std::FILE* err = stderr;  // where the paint-failure line goes
  platform::Clipboard& clipboard = no_clipboard();  // the chat page's copy and paste, a shelf text's copy
  const StartDragOut& drag_out = NO_DRAG_OUT;       // a shelf file dragged out of the notch
};

// Fixed intervals of the tick.
inline constexpr std::chrono::seconds MONITOR_POLL_INTERVAL{5};
inline constexpr std::chrono::milliseconds VOLUME_POLL_INTERVAL{200};
inline constexpr std::chrono::seconds TOPMOST_INTERVAL{2};
inline constexpr std::chrono::seconds REPAINT_INTERVAL{10};

// How far the panel is open (the expand spring's value) where the tick's rules change.
inline constexpr float OPEN_FOR_INPUT = 0.18f;        // the window takes the pointer and the wheel
inline constexpr float OPEN_FOR_POWER = 0.05f;        // the panel's battery readings are wanted
inline constexpr float OPEN_FOR_POSITION = 0.1f;      // the playback position is drawn
inline constexpr float OPEN_FOR_PAGES_LIVELY = 0.2f;  // a lively page animates the frame
inline constexpr float CLOSED_FOR_RESET = 0.02f;      // closed enough to forget the calendar month and the chat focus

// Hover: how far outside the notch the pointer still counts, in window pixels.
inline constexpr float HOVER_MARGIN_SIDE = 6;       // left and right, closed
inline constexpr float HOVER_MARGIN_BOTTOM = 5;     // below, closed
inline constexpr float HOVER_MARGIN_PEEK_BOTTOM = 8;  // below, closed and tucked away for a browser
inline constexpr float HOVER_MARGIN_OPEN = 14;      // sides and below, open
// A pointer faster than this sweeps across without opening the notch.
inline constexpr float SWEEP_SPEED = 1300.0f;  // window pixels per second
inline constexpr float SWEEP_MIN_DT = 0.008f;  // seconds: the shortest step the speed is judged over

// The wave of the lively states: its speed in radians per second and its wrap, 200π, at which
// every wave drawn from it is back in phase.
inline constexpr float WAVE_SPEED = 5.2f;
inline constexpr float WAVE_WRAP = 628.31854f;

// Returns true while something animates (the frame loop then ticks faster). dt: seconds since
// the previous turn, 0 or more.
bool overlay_tick(NotchState& state, const app::AppConfig& config, float dt, TickEnv& env);

// The 64-bit key of everything the frame shows that can change without an animation: the shared
// part here, then each page's own part (the state's page table). Never 0 (0 in paint_hash forces a repaint).
uint64_t frame_key(const NotchState& state, const FrameInputs& in);

}  // namespace qn::notch
