#pragma once
// The state behind the Timer page: a focus cycle (25 minutes of focus, 5 of break), a countdown
// and a stopwatch. A phase that ends stops the timer; the next phase is prepared but waits for
// the user to start it.
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"

namespace qn::clock {

enum class TimerMode : uint8_t { Focus = 0, Countdown = 1, Stopwatch = 2 };

inline constexpr const char* TIMER_MODE_LABELS[3] = {"Fokus", "Timer", "Stopwatch"};
inline constexpr double TIMER_MODE_DURATIONS[3] = {1500.0, 300.0, 0.0};

inline constexpr double FOCUS_SECONDS = 1500.0;
inline constexpr double BREAK_SECONDS = 300.0;

struct FocusTimer {
  std::optional<std::string> notice;  // end-of-phase message waiting to become a popup
  std::optional<Instant> start;       // present exactly while running
  double duration = FOCUS_SECONDS;
  double elapsed = 0.0;      // accumulated plus the running span as of the last step
  double accumulated = 0.0;  // completed running spans since the last reset
  bool running = false;
  bool on_break = false;
  TimerMode mode = TimerMode::Focus;
};

// What the Timer page's buttons ask of the timer. The page maps its own rectangles to these.
enum class TimerAction : uint8_t {
  SelectFocus,
  SelectCountdown,
  SelectStopwatch,
  StartPause,
  Reset,
  Minus1,
  Plus1,
  Minus5,
  Plus5,
};

void timer_toggle(FocusTimer& timer, Instant now);
// Advances the time and applies the end rules; a phase that ends leaves its message in `notice`.
// The overlay's step (notch/hud.h) then turns that notice into the popup.
void advance_focus_timer(FocusTimer& timer, Instant now);
// One button's action: a mode chosen (the current one keeps running), start or pause, reset (the
// chosen length stays), or minutes added to the length (stopping the timer; never on the stopwatch).
void apply_timer_action(FocusTimer& timer, TimerAction action, Instant now);

std::string timer_text(const FocusTimer& timer);
float timer_progress(const FocusTimer& timer);
std::string timer_short_text(const FocusTimer& timer);
// The whole seconds that timer_short_text shows as minutes and seconds, one text for each number:
// what a frame's key follows without formatting the text.
uint64_t timer_short_seconds(const FocusTimer& timer);

}  // namespace qn::clock
