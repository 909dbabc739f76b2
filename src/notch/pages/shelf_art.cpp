/*
 * Composes the shelf's pictures from plain shapes, painted back to front, and keeps nothing
 * between calls. The window positions, the sizes and the page opacity come in as arguments, and
 * the opacity is folded into the brushes' alpha before anything is filled with them. A brush, path
 * or text that can't be made ends the function there with its error, leaving what was already
 * painted on the canvas. The folder finishes by calling the glyph function, so a change to the
 * glyph shows on the folder's pocket too.
 */
#include "notch/pages/shelf_art.h"

#include "notch/geometry.h"
#include "notch/paint.h"
#include "notch/palette.h"

namespace qn::notch {
namespace {

// A file's accent by its badge word: documents red, archives amber, the rest blue.
Rgb file_accent(std::string_view label) {
  // The match is exact, so the word has to arrive in capitals: "pdf" would come out blue. "DOCX"
  // just fits the four characters a badge label may have.
  if (label == "PDF" || label == "DOC" || label == "DOCX") return palette::DOC_RED;
  if (label == "ZIP" || label == "RAR" || label == "7Z") return palette::ARCHIVE_AMBER;
  return palette::FILE_BLUE;
}

}  // namespace

gfx::Status draw_shelf_glyph(gfx::Canvas& canvas, float cx, float cy, float size, float alpha) {
  // Everything scales from the width alone. At size 15, s is about 0.251, so the design's top-left
  // corner lands 7.5 pixels left of cx and about 5.9 above cy.
  const float s = size / 59.82f;
  const auto at = [&](float x, float y) { return gfx::Point{cx - 29.91f * s + x * s, cy - 23.505f * s + y * s}; };
  auto path = canvas.create_path();
  QN_TRY(path);
  using gfx::ArcSize;
  using gfx::Sweep;
  path->begin_figure(at(50.37f, 9.33f));
  path->line_to(at(59.82f, 9.33f));
  // Radii don't pass through `at`, so they have to be multiplied by s here, or the curves would no
  // longer fit their end points at other sizes.
  path->arc_to(at(40.92f, 28.23f), 18.9f * s, 18.9f * s, 0, Sweep::Clockwise, ArcSize::Small);
  path->arc_to(at(11.63f, 43.79f), 35.34f * s, 35.34f * s, 0, Sweep::CounterClockwise, ArcSize::Small);
  for (const auto& [x, y] :
       {std::pair{9.45f, 47.0f}, {0.0f, 47.0f}, {12.7f, 0.0f}, {50.37f, 0.0f}, {50.37f, 9.33f}, {31.6f, 9.33f}})
    path->line_to(at(x, y));
  // A quarter circle: from (31.6, 9.33) to (22.15, 18.78) both coordinates change by 9.45, the
  // radius.
  path->arc_to(at(22.15f, 18.78f), 9.45f * s, 9.45f * s, 0, Sweep::CounterClockwise, ArcSize::Small);
  path->line_to(at(40.92f, 18.78f));
  path->arc_to(at(50.37f, 9.33f), 9.45f * s, 9.45f * s, 0, Sweep::CounterClockwise, ArcSize::Small);
  path->end_figure(gfx::FigureEnd::Closed);
  auto brush = solid(canvas, palette::GLYPH_WHITE, clamp01(alpha));
  QN_TRY(brush);
  canvas.fill_path(*path, *brush);
  return {};
}

gfx::Status draw_file_badge(TextContext& text, gfx::Canvas& canvas, float x, float y, shelf::ShelfItemKind kind,
                            std::string_view label, bool hovered, float q) {
  using shelf::ShelfItemKind;
  const float f = x - 14, h = x + 14, g = y - 15, k = y + 15;
  const bool file = kind == ShelfItemKind::File;
  const float u = clamp01((hovered ? (file ? 0.22f : 0.24f) : 0.14f) * q);
  const float o = clamp01((file ? 0.92f : 0.94f) * q);
  // Only a file takes its accent from the label. Text and media overwrite both colours below, so
  // their extension doesn't affect the colour.
  Rgb fill = palette::PAPER_WHITE, accent = file_accent(label);
  if (kind == ShelfItemKind::Text) fill = accent = palette::GREEN;
  if (kind == ShelfItemKind::Media) fill = accent = palette::VIOLET;

  // The colours are listed in the order of the names unpacked below. All are brushes of one type,
  // so a swap would compile and simply paint wrong colours.
  auto made =
      solid_brushes<5>(canvas, {at_alpha(fill, u), at_alpha(accent, o), at_alpha(palette::WHITE, clamp01(0.26f * q)),
                                at_alpha(palette::MARK_WHITE, clamp01(0.8f * q)), at_alpha(palette::INK, clamp01(q))});
  QN_TRY(made);
  const auto& [fill_brush, accent_brush, outline, marks, label_brush] = *made;
  canvas.fill_rounded_rect({f, g, h, k}, 5.5f, 5.5f, fill_brush);
  canvas.stroke_rounded_rect({f, g, h, k}, 5.5f, 5.5f, outline, 0.9f);
  switch (kind) {
    case ShelfItemKind::File:  // a folded corner
      canvas.draw_line({h - 7.5f, g + 2.5f}, {h - 7.5f, g + 8}, marks, 1.1f);
      canvas.draw_line({h - 7.5f, g + 8}, {h - 2.5f, g + 8}, marks, 1.1f);
      break;
    case ShelfItemKind::Media:  // a sun over a hill
      canvas.fill_ellipse({f + 9, g + 6.5f}, 2, 2, marks);
      canvas.draw_line({f + 6, g + 12.5f}, {f + 13.5f, g + 8}, marks, 1.4f);
      canvas.draw_line({f + 13.5f, g + 8}, {f + 21.5f, g + 12.5f}, marks, 1.4f);
      break;
    case ShelfItemKind::Text:  // three lines of text
      canvas.draw_line({f + 5.5f, g + 4.5f}, {f + 21.5f, g + 4.5f}, marks, 1.3f);
      canvas.draw_line({f + 5.5f, g + 7.9f}, {f + 18.5f, g + 7.9f}, marks, 1.3f);
      canvas.draw_line({f + 5.5f, g + 11.3f}, {f + 15.5f, g + 11.3f}, marks, 1.3f);
      break;
  }
  // The plate is 11 pixels high with its middle at k - 8, the same height the label below is
  // centred on. Move one and the other has to follow.
  canvas.fill_rounded_rect({f + 2.5f, k - 13.5f, h - 2.5f, k - 2.5f}, 3, 3, accent_brush);
  auto drawn = draw_text_placed(canvas, text, label, "Geist Mono", 7.5f, 700, 24, 11, label_brush, [&](TextExtent e) {
    return gfx::Point{x - e.width / 2, k - 8 - e.height / 2};
  });
  QN_TRY(drawn);
  return {};
}

gfx::Status draw_folder_art(gfx::Canvas& canvas, float x, float y, float lift, bool active, float q) {
  const gfx::Point p{x - 19, y - 13};
  const float l = clamp01(lift);
  const Rgb folder = active ? Rgb{0.24f, 0.30f, 0.38f} : Rgb{0.22f, 0.24f, 0.28f};
  const Rgb pocket_top = active ? Rgb{0.36f, 0.43f, 0.52f} : Rgb{0.30f, 0.32f, 0.37f};
  const Rgb pocket_bottom = active ? Rgb{0.18f, 0.23f, 0.30f} : Rgb{0.17f, 0.19f, 0.23f};
  const float folder_a = clamp01((active ? 0.92f : 0.72f) * q);
  const float top_a = clamp01((active ? 0.95f : 0.8f) * q), bottom_a = clamp01((active ? 0.96f : 0.85f) * q);

  auto made = solid_brushes<3>(canvas, {at_alpha(folder, folder_a), at_alpha(palette::SHEET_WHITE, clamp01(0.88f * q)),
                                        at_alpha(palette::WHITE, clamp01(0.32f * q))});
  QN_TRY(made);
  const auto& [folder_brush, sheet, highlight] = *made;
  canvas.fill_rounded_rect({p.x, p.y - 4, p.x + 15, p.y + 5}, 3, 3, folder_brush);
  canvas.fill_rounded_rect({p.x, p.y, p.x + 38, p.y + 26}, 5, 5, folder_brush);
  // Painted after the folder's back and before the pocket, which hides its lower part. At lift 0
  // the sheet shows 4.5 pixels above the pocket; at lift 1 it rises 5.5 while the pocket's edge
  // sinks 3, so 13 show.
  canvas.fill_rounded_rect({p.x + 4.5f, p.y - 5.5f * l, p.x + 33.5f, p.y + 22}, 2.5f, 2.5f, sheet);

  const float top = p.y + 4.5f + 3 * l;
  auto pocket = canvas.create_linear_gradient(
      {{x, top}, {x, p.y + 26}, {{0, at_alpha(pocket_top, top_a)}, {1, at_alpha(pocket_bottom, bottom_a)}}});
  QN_TRY(pocket);
  canvas.fill_rounded_rect({p.x - 1.2f * l, top, p.x + 38 + 1.2f * l, p.y + 26}, 5, 5, *pocket);
  canvas.draw_line({p.x + 4, top + 1}, {p.x + 34, top + 1}, highlight, 1);
  // Centred between the pocket's top and bottom edges, so the glyph sinks by half of what the top
  // edge does.
  return draw_shelf_glyph(canvas, x, (top + p.y + 26) / 2, 12, 0.92f * q);
}

}  // namespace qn::notch
