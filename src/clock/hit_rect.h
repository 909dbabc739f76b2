#pragma once
// Hit testing of the rectangles that painters leave behind for the click dispatch.
#include "gfx/canvas.h"

namespace qn::clock {

// Edges included; a NaN coordinate hits nothing.
inline bool rect_hit(const gfx::Rect& r, float x, float y) {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

}  // namespace qn::clock
