/*
 * Drives a FocusTimer as its page would: a press applies a timer action at the test clock's
 * current time, and a clock step is followed by an update of the timer, so nothing waits for real
 * time. The tests then read the timer's fields, its texts and its progress. An end is seen through
 * the notice, which take_notice() empties so that a later check sees only a new one. Some tests
 * write mode, duration or elapsed directly to reach states the buttons would not give.
 */
#include "clock/focus_timer.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace qn::clock {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The timer's actions under the names of the Timer page's buttons that ask for them.
struct Buttons {
  // Data members rather than constants, so that a table can name a button by pointer to member, as
  // MinuteButtons does.
  TimerAction mode_focus = TimerAction::SelectFocus, mode_countdown = TimerAction::SelectCountdown,
              mode_stopwatch = TimerAction::SelectStopwatch, start = TimerAction::StartPause,
              reset = TimerAction::Reset, minus_1 = TimerAction::Minus1, plus_1 = TimerAction::Plus1,
              minus_5 = TimerAction::Minus5, plus_5 = TimerAction::Plus5;
};

// GoogleTest builds a new fixture for each test, so every test begins with a default timer: a
// stopped focus session of 25 minutes.
class FocusTimerTest : public ::testing::Test {
 protected:
  // Pressing does not move the clock: an action right after advance() happens at the instant of
  // the last update.
  void press(TimerAction action) { apply_timer_action(timer, action, clock.now()); }
  // The clock moves first and the timer gets one update for the whole step, however long, so the
  // steps between are never seen by it.
  void advance(std::chrono::nanoseconds d) {
    clock.advance(d);
    advance_focus_timer(timer, clock.now());
  }
  std::optional<std::string> take_notice() { return std::exchange(timer.notice, std::nullopt); }

  FocusTimer timer;
  Buttons hits;
  TestClock clock;
};

TEST_F(FocusTimerTest, FocusEndsInBreakAndBreakInFocus) {
  EXPECT_EQ(timer_text(timer), "25:00");
  press(hits.start);
  advance(milliseconds(500));
  EXPECT_EQ(timer_text(timer), "25:00");  // until a whole second has passed
  // 0.5 s + 1499 s - 0.5 s makes 1499 s in all, which leaves one of the 1500 s.
  advance(seconds(1499) - milliseconds(500));
  EXPECT_EQ(timer_text(timer), "00:01");
  EXPECT_FALSE(take_notice());
  advance(seconds(1));  // exactly the duration: ends in this step
  EXPECT_EQ(take_notice(), "Sesi Fokus selesai!");
  EXPECT_TRUE(timer.on_break);
  EXPECT_FALSE(timer.running);
  EXPECT_EQ(timer.duration, 300.0);
  EXPECT_EQ(timer.elapsed, 0.0);
  EXPECT_EQ(timer_text(timer), "05:00");
  advance(seconds(400));  // the break waits to be started
  EXPECT_FALSE(take_notice());
  press(hits.start);
  advance(seconds(300));
  EXPECT_EQ(take_notice(), "Istirahat selesai");
  EXPECT_FALSE(timer.on_break);
  EXPECT_EQ(timer.duration, 1500.0);
}

TEST_F(FocusTimerTest, ChangedFocusLengthIsNotRemembered) {
  // 25 + 5 * 5 = 50 minutes, so the session ends after 3000 s.
  for (int i = 0; i < 5; ++i) press(hits.plus_5);
  EXPECT_EQ(timer.duration, 50 * 60.0);
  press(hits.start);
  advance(seconds(3000));
  EXPECT_EQ(take_notice(), "Sesi Fokus selesai!");
  EXPECT_EQ(timer.duration, 300.0);
  press(hits.minus_1);  // during a break the buttons set the break's length
  EXPECT_EQ(timer.duration, 240.0);
  EXPECT_TRUE(timer.on_break);
  press(hits.start);
  advance(seconds(240));
  EXPECT_EQ(take_notice(), "Istirahat selesai");
  // Back to the default 25 minutes, not the 50 chosen before the break.
  EXPECT_EQ(timer.duration, 1500.0);
}

TEST_F(FocusTimerTest, PauseKeepsAccumulated) {
  press(hits.start);
  advance(seconds(10));
  press(hits.start);  // pause
  EXPECT_EQ(timer.elapsed, 10.0);
  EXPECT_EQ(timer.accumulated, 10.0);
  // A pause moves the running stretch into accumulated and clears start; elapsed keeps showing the
  // sum.
  EXPECT_FALSE(timer.start);
  advance(seconds(100));  // paused: nothing moves
  EXPECT_EQ(timer.elapsed, 10.0);
  press(hits.start);
  advance(milliseconds(2500));
  // 10 s from before the pause and 2.5 s after it; the 100 paused seconds are not counted.
  EXPECT_DOUBLE_EQ(timer.elapsed, 12.5);
  press(hits.start);
  EXPECT_DOUBLE_EQ(timer.accumulated, 12.5);
}

TEST_F(FocusTimerTest, MinuteButtons) {
  struct Case {
    double duration;
    TimerAction Buttons::*button;
    int presses;
    double expected;
  };
  // Seconds become minutes rounded to the nearest, the step is added, and the result is held
  // within 1 to 180 minutes: 1500 s is 25, less 5 is 20, stored as 1200.
  const Case cases[] = {
      {120, &Buttons::minus_1, 3, 60},      // 2 minutes, three times less: 1, not less
      {178 * 60, &Buttons::plus_5, 1, 10800},  // 178 + 5: 180 at most
      {1500, &Buttons::plus_1, 1, 1560},
      {1500, &Buttons::minus_5, 1, 1200},
      {89.9, &Buttons::plus_1, 1, 120},     // 1.498 min rounds to 1, then + 1
      {90, &Buttons::plus_1, 1, 180},       // 1.5 rounds away from zero to 2, then + 1
      {std::numeric_limits<double>::quiet_NaN(), &Buttons::plus_1, 1, 60},  // NaN: 0 + 1 -> 1
      {1e300, &Buttons::minus_1, 1, 10800},  // saturates, then clamped to 180
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    // A fresh timer, so that nothing of the case before carries over.
    timer = {};
    timer.duration = c.duration;
    for (int i = 0; i < c.presses; ++i) press(hits.*c.button);
    EXPECT_EQ(timer.duration, c.expected);
  }
}

TEST_F(FocusTimerTest, MinuteButtonsStopTheTimerAndDoNothingOnStopwatch) {
  press(hits.start);
  advance(seconds(5));
  // Changing the length also discards the 5 s already run.
  press(hits.plus_1);
  EXPECT_FALSE(timer.running);
  EXPECT_EQ(timer.elapsed, 0.0);
  press(hits.mode_stopwatch);
  press(hits.start);
  advance(seconds(5));
  press(hits.minus_5);  // nothing changes on the stopwatch
  EXPECT_TRUE(timer.running);
  EXPECT_EQ(timer.duration, 0.0);
}

TEST_F(FocusTimerTest, Countdown) {
  press(hits.mode_countdown);
  EXPECT_EQ(timer.mode, TimerMode::Countdown);
  EXPECT_EQ(timer.duration, 300.0);
  press(hits.start);
  advance(seconds(300));
  EXPECT_EQ(take_notice(), "Timer selesai!");
  EXPECT_EQ(timer.duration, 300.0);
  EXPECT_EQ(timer_text(timer), "05:00");
  // Progress is the share of time left, so a countdown set back to its start is full.
  EXPECT_EQ(timer_progress(timer), 1.0f);
  press(hits.plus_5);
  press(hits.reset);  // reset keeps the chosen length
  EXPECT_EQ(timer.duration, 600.0);
  // With a length of zero there is no share to compute; the result is 0, not a division by zero.
  timer.duration = 0;
  EXPECT_EQ(timer_progress(timer), 0.0f);
}

TEST_F(FocusTimerTest, ModeTabs) {
  press(hits.start);
  advance(seconds(3));
  press(hits.mode_focus);  // the current mode: goes on running
  EXPECT_TRUE(timer.running);
  press(hits.mode_countdown);
  EXPECT_FALSE(timer.running);
  EXPECT_EQ(timer.elapsed, 0.0);
  EXPECT_EQ(timer.duration, 300.0);
  press(hits.mode_stopwatch);
  EXPECT_EQ(timer.duration, 0.0);
  press(hits.mode_focus);
  EXPECT_EQ(timer.duration, 1500.0);
  EXPECT_FALSE(timer.on_break);
}

TEST_F(FocusTimerTest, ResetInBreakReturnsToFocus) {
  press(hits.start);
  advance(seconds(1500));
  ASSERT_TRUE(timer.on_break);
  press(hits.reset);
  EXPECT_FALSE(timer.on_break);
  EXPECT_EQ(timer.duration, 1500.0);
}

TEST_F(FocusTimerTest, Stopwatch) {
  press(hits.mode_stopwatch);
  press(hits.start);
  advance(milliseconds(59950));
  EXPECT_EQ(timer_text(timer), "00:59.9");
  EXPECT_EQ(timer_short_text(timer), "00:59");
  // Brings the total to exactly 6000 s, which is 100 minutes.
  advance(seconds(6000) - milliseconds(59950));
  EXPECT_EQ(timer_text(timer), "100:00.0");  // minutes never wrap
  EXPECT_EQ(timer_short_text(timer), "100:00");
  EXPECT_FALSE(take_notice());  // a stopwatch never ends
  // The stopwatch's duration is 0, so progress cannot be a share of it here; 90 s still gives a
  // half.
  timer.elapsed = 90;
  EXPECT_FLOAT_EQ(timer_progress(timer), 0.5f);
  timer.elapsed = -3;
  EXPECT_EQ(timer_text(timer), "00:00.0");
}

// A frame's key follows the short text's seconds in place of the text: the two change together,
// tenth by tenth, counting down and as a stopwatch, and below zero left.
TEST_F(FocusTimerTest, TheShortSecondsChangeExactlyWithTheShortText) {
  for (const TimerMode mode : {TimerMode::Focus, TimerMode::Countdown, TimerMode::Stopwatch}) {
    timer.mode = mode;
    timer.duration = 90;
    timer.elapsed = -0.5;
    std::string text = timer_short_text(timer);
    uint64_t shown = timer_short_seconds(timer);
    int changes = 0;
    // Runs from -0.4 s to 100 s, past the duration of 90 s. Dividing a whole number by ten keeps
    // rounding errors from adding up.
    for (int tenth = -4; tenth <= 1000; ++tenth) {
      timer.elapsed = tenth / 10.0;
      const std::string next_text = timer_short_text(timer);
      const uint64_t next_shown = timer_short_seconds(timer);
      // Compares the two changes, not the values: it fails when one moves without the other.
      ASSERT_EQ(next_text != text, next_shown != shown) << timer.elapsed;
      changes += next_text != text;
      text = next_text;
      shown = next_shown;
    }
    // Without this the loop would also pass if neither ever changed. From 01:30 down to 00:00 is
    // 90 changes, and the stopwatch passes 100 whole seconds.
    EXPECT_GE(changes, 90) << "the text moved every second";
  }
}

TEST_F(FocusTimerTest, TextsAndProgress) {
  // 0.8 s are left, and a part of a second still shows as a whole one.
  timer.elapsed = 1499.2;
  EXPECT_EQ(timer_text(timer), "00:01");
  EXPECT_EQ(timer_short_text(timer), "00:01");
  timer.elapsed = 750;
  EXPECT_FLOAT_EQ(timer_progress(timer), 0.5f);
  timer.elapsed = 2000;
  EXPECT_EQ(timer_text(timer), "00:00");
  EXPECT_EQ(timer_progress(timer), 0.0f);
  timer.duration = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(timer_progress(timer), 0.0f);
}

TEST_F(FocusTimerTest, NaNDurationNeverEnds) {
  timer.duration = std::numeric_limits<double>::quiet_NaN();
  press(hits.start);
  // Comparing with NaN is false, so no elapsed time reaches such a duration, not even one far
  // beyond the 10800 s the buttons allow.
  advance(seconds(100000));
  EXPECT_TRUE(timer.running);
  EXPECT_FALSE(take_notice());
}

TEST_F(FocusTimerTest, ClockBeforeStartCountsZero) {
  press(hits.start);
  // Calls the update directly, since the time given lies 5 s before the start; elapsed stays at 0
  // instead of becoming -5.
  advance_focus_timer(timer, clock.now() - seconds(5));
  EXPECT_EQ(timer.elapsed, 0.0);
}

}  // namespace
}  // namespace qn::clock
