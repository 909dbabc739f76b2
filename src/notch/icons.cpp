/*
 * Builds each icon from lines, rounded rectangles and arcs around the point it is given, keeping
 * no state between calls. The brush colour carries the state (muted, charging or level), and a
 * brush or path that cannot be made ends the icon with that error.
 */
#include "notch/icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "notch/paint.h"

namespace qn::notch {

[[nodiscard]] gfx::Status draw_chevron(gfx::Canvas& canvas, float x, float y, float direction, float alpha) {
  auto brush = solid(canvas, {0.8f, 0.8f, 0.84f}, clamp01(alpha));
  QN_TRY(brush);
  // A signed half width: with direction -1 it is -3.5, so the arms start at x + 3.5 and meet at x
  // - 3.5, pointing left.
  const float k = 3.5f * direction;
  canvas.draw_line({x - k, y - 4.5f}, {x + k, y}, *brush, 1.6f);
  canvas.draw_line({x + k, y}, {x - k, y + 4.5f}, *brush, 1.6f);
  return {};
}

[[nodiscard]] gfx::Status draw_speaker_icon(gfx::Canvas& canvas, float x, float y, bool muted, float alpha) {
  const Rgb colour = muted ? Rgb{0.95f, 0.38f, 0.38f} : Rgb{0.92f, 0.92f, 0.95f};
  auto brush = solid(canvas, colour, clamp01(alpha));
  QN_TRY(brush);
  canvas.fill_rounded_rect({x - 5.5f, y - 2.5f, x - 1.5f, y + 2.5f}, 1, 1, *brush);
  canvas.draw_line({x - 1.5f, y - 2.5f}, {x + 2, y - 5.5f}, *brush, 1.5f);
  canvas.draw_line({x - 1.5f, y + 2.5f}, {x + 2, y + 5.5f}, *brush, 1.5f);
  canvas.draw_line({x + 2, y - 5.5f}, {x + 2, y + 5.5f}, *brush, 1.5f);
  // The slash comes last, across the finished speaker.
  if (muted) canvas.draw_line({x - 6, y - 6}, {x + 6, y + 6}, *brush, 1.5f);
  return {};
}

[[nodiscard]] gfx::Status draw_battery_icon(gfx::Canvas& canvas, float cx, float cy, float r, uint8_t percent,
                                            bool charging, float alpha) {
  auto track = solid(canvas, {1, 1, 1}, clamp01(0.16f * alpha));
  QN_TRY(track);
  canvas.stroke_ellipse({cx, cy}, r, r, *track, 2);

  Rgb level{1.0f, 0.36f, 0.36f};
  // Charging is green at any level. Otherwise 31 and up is green, 16 to 30 amber, and 15 or less
  // stays red.
  if (charging || percent >= 31) level = {0.2f, 0.89f, 0.55f};
  else if (percent >= 16) level = {1.0f, 0.69f, 0.13f};
  auto brush = solid(canvas, level, clamp01(alpha));
  QN_TRY(brush);

  // A full turn would end where it starts and give no arc, hence the upper bound; the lower one
  // keeps a mark visible at 0.
  const float a = std::clamp(static_cast<float>(percent) / 100.0f, 0.02f, 0.999f);
  // The quarter turn taken off moves the zero angle to the top: 25 % gives 0, which is three
  // o'clock.
  const float theta = 2.0f * std::numbers::pi_v<float> * a - std::numbers::pi_v<float> / 2.0f;
  auto path = canvas.create_path();
  QN_TRY(path);
  path->begin_figure({cx, cy - r}, gfx::FigureBegin::Hollow);
  // Past half a turn the large arc must be requested, or the same two end points would be joined
  // by the short one.
  path->arc_to({cx + r * std::cos(theta), cy + r * std::sin(theta)}, r, r, 0, gfx::Sweep::Clockwise,
               a > 0.5f ? gfx::ArcSize::Large : gfx::ArcSize::Small);
  path->end_figure(gfx::FigureEnd::Open);
  canvas.stroke_path(*path, *brush, 2);
  return {};
}

}  // namespace qn::notch
