/*
 * Keeps one FocusTimer moving: button presses come in through apply_timer_action, time through
 * advance_focus_timer, and the text and progress functions only read what these left behind. Time
 * is held as closed spans in accumulated plus the open span since start. What is shown therefore
 * changes on a step, a pause or a reset, not by reading it.
 */
#include "clock/focus_timer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numeric.h"

namespace qn::clock {
namespace {

double running_span(const FocusTimer& t, Instant now) {
  if (!t.start || now < *t.start) return 0.0;
  // Whole seconds and the rest are converted apart, so 2.5 s becomes 2 + 500000000 / 1e9. A clock
  // behind start counted as zero above, so elapsed cannot drop below accumulated.
  const auto d = now - *t.start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
  return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// Leaves mode, duration, on_break and notice alone; callers that change phase set those
// themselves.
void stop_and_zero(FocusTimer& t) {
  t.elapsed = 0.0;
  t.accumulated = 0.0;
  t.running = false;
  t.start.reset();
}

void select_mode(FocusTimer& t, TimerMode mode) {
  if (mode == t.mode) return;  // a running timer goes on running
  t.mode = mode;
  stop_and_zero(t);
  t.on_break = false;
  t.duration = TIMER_MODE_DURATIONS[static_cast<int>(mode)];
}

void add_minutes(FocusTimer& t, int n) {
  if (t.mode == TimerMode::Stopwatch) return;
  stop_and_zero(t);
  const int32_t minutes = saturate_round<int32_t>(t.duration / 60.0);
  // Summed in 64 bits so the step cannot overflow, then held to 1..180: 5 minutes less 5 gives 0,
  // which becomes 1, and 178 plus 5 gives 183, which becomes 180.
  int64_t m = static_cast<int64_t>(minutes) + n;
  if (m < 2) m = 1;
  if (m > 180) m = 180;
  t.duration = static_cast<double>(m) * 60.0;
}

std::string minutes_seconds(uint64_t s) { return fmt::format("{:02}:{:02}", s / 60, s % 60); }

}  // namespace

void timer_toggle(FocusTimer& t, Instant now) {
  if (t.running) {
    // The open span must be added before start is cleared, or it would be lost.
    if (t.start) t.accumulated += running_span(t, now);
    t.start.reset();
    t.elapsed = t.accumulated;
    t.running = false;
  } else {
    t.start = now;
    t.running = true;
  }
}

void advance_focus_timer(FocusTimer& t, Instant now) {
  if (!t.running) return;
  t.elapsed = t.accumulated + running_span(t, now);
  switch (t.mode) {
    case TimerMode::Stopwatch:
      return;
    case TimerMode::Countdown:
      if (t.elapsed >= t.duration) {
        // Duration stays, so the same countdown can be started again.
        stop_and_zero(t);
        t.notice = "Timer selesai!";
      }
      return;
    case TimerMode::Focus:
      if (t.elapsed >= t.duration) {
        // Time past the end is dropped, and the next phase gets its fixed length even if the
        // minutes were changed.
        stop_and_zero(t);
        if (t.on_break) {
          t.on_break = false;
          t.duration = FOCUS_SECONDS;
          t.notice = "Istirahat selesai";
        } else {
          t.on_break = true;
          t.duration = BREAK_SECONDS;
          t.notice = "Sesi Fokus selesai!";
        }
      }
      return;
  }
}

void apply_timer_action(FocusTimer& t, TimerAction action, Instant now) {
  switch (action) {
    case TimerAction::SelectFocus:
      return select_mode(t, TimerMode::Focus);
    case TimerAction::SelectCountdown:
      return select_mode(t, TimerMode::Countdown);
    case TimerAction::SelectStopwatch:
      return select_mode(t, TimerMode::Stopwatch);
    case TimerAction::StartPause:
      return timer_toggle(t, now);
    case TimerAction::Reset:
      stop_and_zero(t);
      if (t.mode == TimerMode::Focus) {
        t.on_break = false;
        t.duration = FOCUS_SECONDS;
      }
      return;
    case TimerAction::Minus1:
      return add_minutes(t, -1);
    case TimerAction::Plus1:
      return add_minutes(t, +1);
    case TimerAction::Minus5:
      return add_minutes(t, -5);
    case TimerAction::Plus5:
      return add_minutes(t, +5);
  }
}

std::string timer_text(const FocusTimer& t) {
  if (t.mode == TimerMode::Stopwatch) {
    // Cut down to tenths, not rounded: 75.48 s gives 754, shown as 01:15.4.
    const uint64_t tenths = saturate_cast<uint64_t>(std::floor(t.elapsed * 10.0));
    return fmt::format("{:02}:{:02}.{}", tenths / 600, (tenths / 10) % 60, tenths % 10);
  }
  return minutes_seconds(timer_short_seconds(t));
}

float timer_progress(const FocusTimer& t) {
  if (t.mode == TimerMode::Stopwatch) return static_cast<float>(std::fmod(t.elapsed, 60.0) / 60.0);
  if (t.duration > 0) return static_cast<float>(std::clamp(1.0 - t.elapsed / t.duration, 0.0, 1.0));
  return 0.0f;
}

uint64_t timer_short_seconds(const FocusTimer& t) {
  if (t.mode == TimerMode::Stopwatch) return saturate_cast<uint64_t>(std::floor(t.elapsed));
  // Rounded up, so 0.3 s left still shows 00:01 and zero appears only at the end.
  return saturate_cast<uint64_t>(std::ceil(std::fmax(t.duration - t.elapsed, 0.0)));
}

std::string timer_short_text(const FocusTimer& t) { return minutes_seconds(timer_short_seconds(t)); }

}  // namespace qn::clock
