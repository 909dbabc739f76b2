/*
 * Measures all the dots first so that the row can be centred, then paints them from left to right
 * and records a click rectangle for each, and finally places the arrows outside both ends.
 */
#include "notch/indicator.h"

#include <cmath>
#include <vector>

#include "notch/icons.h"
#include "notch/paint.h"

namespace qn::notch {

[[nodiscard]] gfx::Status draw_page_dots(IndicatorHits out, gfx::Canvas& canvas, const NotchGeometry& g, size_t count,
                                         float p, float alpha) {
  std::vector<float> widths(count);
  float total = 6.0f * static_cast<float>(count > 0 ? count - 1 : 0);
  for (size_t i = 0; i < count; ++i) {
    // The width follows the distance to p: at p = 1.25 dot 1 is 11.75 wide, dot 2 is 7.25 and the
    // others 5.
    widths[i] = clamp01(1.0f - std::fabs(static_cast<float>(i) - p)) * 9.0f + 5.0f;
    total += widths[i];
  }
  const float y = g.bottom - 10.0f;
  const float x0 = (g.left + g.right) / 2.0f - total / 2.0f;

  out.dots.clear();
  float x = x0;
  for (size_t i = 0; i < count; ++i) {
    const float near = clamp01(1.0f - std::fabs(static_cast<float>(i) - p));
    auto brush = solid(canvas, {1, 1, 1}, clamp01((near * 0.6f + 0.25f) * alpha));
    QN_TRY(brush);  // the dots recorded so far stay
    canvas.fill_rounded_rect({x, y - 2, x + widths[i], y + 2}, 2, 2, *brush);
    // Three pixels more on each side close the gap of 6, so neighbouring click areas meet.
    out.dots.push_back({x - 3, y - 8, x + widths[i] + 3, y + 8});
    x += widths[i] + 6.0f;
  }

  QN_TRY(draw_chevron(canvas, x0 - 16.0f, y, -1, 0.85f * alpha));
  QN_TRY(draw_chevron(canvas, x0 + total + 16.0f, y, +1, 0.85f * alpha));
  out.arrows.prev = {x0 - 26.0f, y - 9.0f, x0 - 6.0f, y + 9.0f};
  out.arrows.next = {x0 + total + 6.0f, y - 9.0f, x0 + total + 26.0f, y + 9.0f};
  return {};
}

}  // namespace qn::notch
