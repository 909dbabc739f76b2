#pragma once
// The shelf's three pictures: its glyph (in the page header and on the folder), the badge of a
// received item and the folder (the empty drop zone, a transfer coming in, a tile of several
// files). Each takes its centre in window pixels and the page opacity q, hands colours over at
// their alpha, and returns the first drawing object that could not be made.
#include <string_view>

#include "gfx/canvas.h"
#include "notch/text.h"
#include "shelf/shelf.h"

namespace qn::notch {

// The glyph, `size` pixels wide (its design box is 59.82 x 47.01), centred on (cx, cy).
[[nodiscard]] gfx::Status draw_shelf_glyph(gfx::Canvas& canvas, float cx, float cy, float size, float alpha);

// A 28 x 30 badge centred on (x, y) in the colours of the item's kind, its marks and its label (at
// most four characters) on a plate at the bottom.
[[nodiscard]] gfx::Status draw_file_badge(TextContext& text, gfx::Canvas& canvas, float x, float y,
                                          shelf::ShelfItemKind kind, std::string_view label, bool hovered, float q);

// A folder with a sheet rising `lift` (0..1) out of its pocket, centred near (x, y); brighter when
// active.
[[nodiscard]] gfx::Status draw_folder_art(gfx::Canvas& canvas, float x, float y, float lift, bool active, float q);

}  // namespace qn::notch
