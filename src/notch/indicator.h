#pragma once
// The page indicator under the expanded panel: a row of dots that stretch into a pill for the
// current page and follow the carousel, flanked by two arrows. It records where the dots and
// arrows are, for the click dispatch.
#include <cstddef>
#include <vector>

#include "gfx/canvas.h"
#include "notch/geometry.h"

namespace qn::notch {

// The page arrows beside the page dots, as the last frame drew them.
struct PageArrowHits {
  Rect prev, next;
};

// What the indicator writes: one rectangle per dot, in page order, and the two arrows.
struct IndicatorHits {
  std::vector<Rect>& dots;
  PageArrowHits& arrows;
};

// count >= 2; page_position is the page spring's value. Refills the dots and writes the arrows.
[[nodiscard]] gfx::Status draw_page_dots(IndicatorHits out, gfx::Canvas& canvas, const NotchGeometry& g, size_t count,
                                         float page_position, float alpha);

}  // namespace qn::notch
