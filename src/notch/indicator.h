#pragma once
// The page indicator under the expanded panel: a row of dots that stretch into a pill for the
// current page and follow the carousel, flanked by two arrows. It records where the dots and
// arrows are, for the click dispatch.
#include <cstddef>

#include "gfx/canvas.h"
#include "notch/geometry.h"

namespace qn::notch {

struct NotchState;

// count >= 2; page_position is the page spring's value. Refills page_dot_hits and writes
// hits.page_prev_arrow / page_next_arrow.
[[nodiscard]] gfx::Status draw_page_dots(NotchState& state, gfx::Canvas& canvas, const NotchGeometry& g, size_t count,
                                         float page_position, float alpha);

}  // namespace qn::notch
