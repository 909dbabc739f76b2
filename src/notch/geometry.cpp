/*
 * Turns the spring values and appearance settings into the notch's box and radii, then turns that
 * box into a path for painting. The flare radius carries the choice of shape from the first step
 * to the second. Nothing is stored here, so equal inputs give equal boxes. Both builders limit the
 * radii again against the box they get, because a blended radius can be larger than a thin,
 * half-animated box can hold.
 */
#include "notch/geometry.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "app/config.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

using gfx::Point;

// A corner from the current point p0 over the corner point c to p3: a cubic with both control
// points 82 % of the way to the corner, or a straight line when a leg is too short to bend.
void corner(gfx::Path& path, Point p0, Point c, Point p3) {
  // The legs run along one axis, so the sum of both distances is the leg's length. The pen must
  // already stand at p0, because the curve starts from the path's current point.
  const float leg0 = std::fabs(c.x - p0.x) + std::fabs(c.y - p0.y);
  const float leg1 = std::fabs(c.x - p3.x) + std::fabs(c.y - p3.y);
  if (leg0 <= 0.5f || leg1 <= 0.5f) {
    path.line_to(p3);
    return;
  }
  const Point c1{p0.x + 0.82f * (c.x - p0.x), p0.y + 0.82f * (c.y - p0.y)};
  const Point c2{p3.x + 0.82f * (c.x - p3.x), p3.y + 0.82f * (c.y - p3.y)};
  path.cubic_to(c1, c2, p3);
}

// A quarter circle: the current point and end must differ by r on both axes.
void arc(gfx::Path& path, Point end, float r) {
  path.arc_to(end, r, r, 0, gfx::Sweep::Clockwise, gfx::ArcSize::Small);
}

}  // namespace

NotchGeometry notch_geometry(const NotchState& s, const app::AppConfig& config) {
  // Clamped, so a spring value outside 0..1 cannot push a blend past its end sizes.
  const float hud = clamp01(s.hud_spring.value);
  const float peek = clamp01(s.peek_spring.value);
  const float e = clamp01(s.expand_spring.value);

  // fmax ignores a NaN operand, so a NaN configured width yields the spring value.
  const float c = config.minimal_notch && !s.lyrics_pinned ? std::fmax(s.width_spring.value - 10.0f, 88.0f)
                                                            : std::fmax(s.width_spring.value, config.width);
  // Sized from shown_hud, not from the live event, so the box keeps the popup's size while the
  // spring runs back after it.
  const bool prayer = s.shown_hud && std::holds_alternative<HudPrayer>(*s.shown_hud);
  const float hw = prayer ? PRAYER_HUD_WIDTH : HUD_WIDTH;
  const float hh = prayer ? PRAYER_HUD_HEIGHT : HUD_HEIGHT;
  const float hc = mix(mix(config.height, PEEK_HEIGHT, peek), hh, hud);

  NotchGeometry g;
  if (config.mode == app::NotchMode::Floating) {
    // How far a closed floating notch has tucked away: peek 0.75 with e 0 gives v 0.75 and a top
    // of 8 - 6 = 2. From v 0.5 on, the pill becomes a tab.
    const float v = (1.0f - e) * peek;
    g.top = FLOATING_TOP - FLOATING_TOP * v;
    g.bottom_radius = mix(mix(hc / 2.0f, 3.0f, peek), 22.0f, e);
    if (v < 0.5f) {
      g.top_radius = g.bottom_radius;
      g.flare_radius = 0;
    } else {
      // Tucking away while closed: the pill turns into a flared tab on the top edge.
      g.top_radius = 0;
      g.flare_radius = mix(mix(config.flare, 4.0f, peek), 14.0f, e);
    }
  } else {
    g.top = 0;
    g.top_radius = 0;
    g.bottom_radius = mix(mix(mix(config.radius_bottom, 3.5f, peek), 16.0f, hud), 22.0f, e);
    g.flare_radius = mix(mix(config.flare, 4.0f, peek), 14.0f, e);
  }
  // Fully expanded with the largest extra height, the box is 172 + 72 = 244 high; from a top of 8
  // it ends at 252, inside the 264-pixel surface.
  const float extra = std::min(std::max(s.extra_height_spring.value, 0.0f), EXTRA_HEIGHT_MAX);
  g.bottom = g.top + mix(hc, extra + EXPANDED_HEIGHT, e);
  const float wd = mix(mix(mix(c, PEEK_WIDTH, peek), hw, hud), EXPANDED_WIDTH, e);
  g.left = SURFACE_CENTRE_X - wd / 2.0f;
  g.right = SURFACE_CENTRE_X + wd / 2.0f;
  return g;
}

[[nodiscard]] std::expected<gfx::Path, gfx::Error> build_flared_outline(const NotchGeometry& g, gfx::Canvas& canvas,
                                                                        bool filled) {
  auto made = canvas.create_path();
  if (!made) return std::unexpected(std::move(made.error()));
  gfx::Path& path = *made;
  const float L = g.left, T = g.top, R = g.right, B = g.bottom;
  const float H = std::max(B - T, 0.0f);
  // The flares lie outside left..right and take at most half the height. For a 54 x 6 box with
  // flare 4 and bottom radius 3.5, f is 3, rb and rx are 5.25 and ry is 3, so the lower corner
  // starts just where the flare ends.
  const float f = std::min(H / 2.0f, std::max(g.flare_radius, 0.0f));
  const float rb = 1.5f * std::max(g.bottom_radius, 0.0f);
  const float rx = std::min(rb, std::max(R - L, 0.0f) / 2.0f);
  const float ry = std::min(rb, std::max(H - f, 0.0f));

  path.begin_figure({L - f, T}, filled ? gfx::FigureBegin::Filled : gfx::FigureBegin::Hollow);
  corner(path, {L - f, T}, {L, T}, {L, T + f});
  path.line_to({L, B - ry});
  corner(path, {L, B - ry}, {L, B}, {L + rx, B});
  path.line_to({R - rx, B});
  corner(path, {R - rx, B}, {R, B}, {R, B - ry});
  path.line_to({R, T + f});
  corner(path, {R, T + f}, {R, T}, {R + f, T});
  path.end_figure(filled ? gfx::FigureEnd::Closed : gfx::FigureEnd::Open);
  return made;
}

[[nodiscard]] std::expected<gfx::Path, gfx::Error> build_plain_outline(const NotchGeometry& g, gfx::Canvas& canvas,
                                                                       bool filled) {
  auto made = canvas.create_path();
  if (!made) return std::unexpected(std::move(made.error()));
  gfx::Path& path = *made;
  const float L = g.left, T = g.top, R = g.right, B = g.bottom;
  const float hw = std::max(R - L, 0.0f) / 2.0f;
  const float hh = std::max(B - T, 0.0f) / 2.0f;
  // Half the shorter side is the limit, so neighbouring arcs can meet but not cross: a 256 x 38
  // pill gets at most 19.
  const float rt = std::min({std::max(g.top_radius, 0.0f), hw, hh});
  const float rb = std::min({std::max(g.bottom_radius, 0.0f), hw, hh});

  path.begin_figure({L + rt, T}, filled ? gfx::FigureBegin::Filled : gfx::FigureBegin::Hollow);
  path.line_to({R - rt, T});
  if (rt > 0.5f) arc(path, {R, T + rt}, rt);
  path.line_to({R, B - rb});
  if (rb > 0.5f) {
    arc(path, {R - rb, B}, rb);
    path.line_to({L + rb, B});
    arc(path, {L, B - rb}, rb);
  } else {
    path.line_to({L + rb, B});
  }
  path.line_to({L, T + rt});
  if (rt > 0.5f) arc(path, {L + rt, T}, rt);
  path.end_figure(gfx::FigureEnd::Closed);
  return made;
}

[[nodiscard]] std::expected<gfx::Path, gfx::Error> build_outline(const NotchGeometry& g, gfx::Canvas& canvas,
                                                                 bool filled) {
  return g.flare_radius > 0.5f ? build_flared_outline(g, canvas, filled) : build_plain_outline(g, canvas, filled);
}

}  // namespace qn::notch
