#pragma once
// The Timer page: a lit progress dial with tick marks on the left; the tabs of the three timer
// modes, the big time, the minute buttons and the start/pause and Reset buttons on the right. Its
// nine buttons are stored in NotchState's hit rectangles only while the page has settled
// (|dx| < 4), so a page in mid-slide offers nothing to press.
#include "clock/focus_timer.h"
#include "notch/page.h"
#include "notch/paint.h"

namespace qn::notch {

// The accent of the timer's state: green focus, blue break, amber countdown, violet stopwatch.
Rgb timer_accent(const clock::FocusTimer& timer);

// Paints the page in the box g shifted by dx and faded by a.
gfx::Status draw_timer_page(NotchState& state, gfx::Canvas& canvas, const NotchGeometry& g, float dx, float a);

class TimerPage final : public Page {
 public:
  gfx::Status paint(NotchState& state, gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha) override;
  // The buttons of the last settled paint, through the timer's own press rules.
  bool press(NotchState& state, const PagePress& press) override;
  // The halo breathes while the timer runs, and the big time counts.
  bool lively() const override { return true; }
};

}  // namespace qn::notch
