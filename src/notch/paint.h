#pragma once
// Small helpers shared by the notch's painters: colours "at alpha a" and a text laid out and
// measured in one call.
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

struct LaidText {
  gfx::TextLayout layout;
  TextExtent extent;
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

}  // namespace qn::notch
