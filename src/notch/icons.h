#pragma once
// Small vector icons drawn by several painters: the chevron of the page arrows, the speaker of
// the volume popup and the media page, and the circular battery gauge.
#include <cstdint>

#include "gfx/canvas.h"

namespace qn::notch {

// direction -1 points left, +1 right.
[[nodiscard]] gfx::Status draw_chevron(gfx::Canvas& canvas, float x, float y, float direction, float alpha);
[[nodiscard]] gfx::Status draw_speaker_icon(gfx::Canvas& canvas, float x, float y, bool muted, float alpha);
// A level gauge around (cx, cy): a faint circle and an arc from twelve o'clock, clockwise, over
// 2 % to 99.9 % of it (never a closed circle). Charging changes only the colour.
[[nodiscard]] gfx::Status draw_battery_icon(gfx::Canvas& canvas, float cx, float cy, float radius, uint8_t percent,
                                            bool charging, float alpha);

}  // namespace qn::notch
