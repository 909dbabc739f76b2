#pragma once
// Small helpers shared by the notch's painters: colours "at alpha a", what a painter writes
// (PaintOut) and a text laid out and measured in one call.
#include <array>
#include <cstddef>
#include <expected>
#include <string_view>

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "notch/geometry.h"
#include "notch/text.h"


namespace qn::notch {

struct Rgb {
  float r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A colour at alpha a is handed over with red, green and blue already multiplied by a. The
// canvas applies the alpha once more while compositing; the look of the notch depends on that.
inline gfx::Color at_alpha(Rgb c, float a) { return {c.r * a, c.g * a, c.b * a, a}; }
inline gfx::Color at_alpha(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

[[nodiscard]] inline std::expected<gfx::Brush, gfx::Error> solid(gfx::Canvas& canvas, Rgb c, float a) {
  return canvas.create_solid_brush(at_alpha(c, a));
}

// One solid brush per colour, in order, stopping at the first that cannot be made; for painters
// that make their whole set at the start: auto [main, dim] = *made.
template <std::size_t N>
std::expected<std::array<gfx::Brush, N>, gfx::Error> solid_brushes(gfx::Canvas& canvas,
                                                                   const std::array<gfx::Color, N>& colours) {
  std::array<gfx::Brush, N> brushes;
  for (std::size_t i = 0; i < N; ++i) {
    auto brush = canvas.create_solid_brush(colours[i]);
    if (!brush) return std::unexpected(std::move(brush.error()));
    brushes[i] = std::move(*brush);
  }
  return brushes;
}

// What a painter writes besides the canvas: the shared text cache, and what it keeps of its own
// from one frame to the next (the rectangles of what it drew, for the dispatch, or its laid-out
// texts). Everything else it reads from a const NotchState.
template <class Kept>
struct PaintOut {
  TextContext& text;
  Kept& kept;
};

// get_text_format + create_text_layout + text_extent.
[[nodiscard]] inline std::expected<LaidText, gfx::Error> lay_out(TextContext& text, std::string_view utf8,
                                                                 std::string_view family, float size,
                                                                 std::uint32_t weight, float max_width,
                                                                 float max_height) {
  auto format = get_text_format(text, family, size, weight);
  if (!format) return std::unexpected(std::move(format.error()));
  auto layout = create_text_layout(text, utf8, **format, max_width, max_height);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const TextExtent extent = text_extent(*layout);
  return LaidText{std::move(*layout), extent};
}

// Lays a text out in its box and draws it with its top-left corner at place(extent), so that a
// painter can centre or right-align it on its measured size. Returns that size.
template <class Place>
std::expected<TextExtent, gfx::Error> draw_text_placed(gfx::Canvas& canvas, TextContext& text, std::string_view utf8,
                                                       std::string_view family, float size, std::uint32_t weight,
                                                       float box_w, float box_h, const gfx::Brush& brush,
                                                       Place&& place) {
  auto laid = lay_out(text, utf8, family, size, weight, box_w, box_h);
  if (!laid) return std::unexpected(std::move(laid.error()));
  canvas.draw_text(laid->layout, place(laid->extent), brush);
  return laid->extent;
}

}  // namespace qn::notch
