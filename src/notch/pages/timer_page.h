#pragma once
// The Timer page: a lit progress dial with tick marks on the left; the tabs of the three timer
// modes, the big time, the minute buttons and the start/pause and Reset buttons on the right. Its
// nine buttons are stored in its hit rectangles only while the page has settled
// (|dx| < 4), so a page in mid-slide offers nothing to press.
#include <optional>

#include "clock/focus_timer.h"
#include "notch/page.h"
#include "notch/paint.h"

namespace qn::notch {

// The page's buttons as its last settled paint drew them, in window pixels.
struct TimerPageHits {
  Rect mode_focus, mode_countdown, mode_stopwatch, start, reset, minus_1, plus_1, minus_5, plus_5;
};

struct TimerPageState {
  TimerPageHits hits;
};

// The action of the button under `at` (edges included), in the order above; none between them.
std::optional<clock::TimerAction> timer_action_at(const TimerPageHits& hits, gfx::Point at);

// The accent of the timer's state: green focus, blue break, amber countdown, violet stopwatch.
Rgb timer_accent(const clock::FocusTimer& timer);

// Paints the page in the box g shifted by dx and faded by a; it writes only its buttons.
gfx::Status draw_timer_page(const NotchState& state, PaintOut<TimerPageHits> out, gfx::Canvas& canvas,
                            const NotchGeometry& g, float dx, float a);

class TimerPage final : public Page {
 public:
  gfx::Status paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args, float dx,
                    float alpha) override;
  // The buttons of the last settled paint, as the timer's actions.
  bool press(NotchState& state, const PagePress& press) override;
  // The halo breathes while the timer runs, and the big time counts.
  bool lively() const override { return true; }
  TimerPageState& state() { return state_; }

 private:
  TimerPageState state_;
};

// The timer page of the state's table, which holds one.
TimerPageState& timer_page_state(NotchState& state);

}  // namespace qn::notch
