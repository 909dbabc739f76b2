/*
 * Paints the prayer times over an animated landscape that follows the time of day.
 * draw_prayer_page reads the prayer state once, derives the day period from it and fills a Scene
 * with the page's edges, fade, pointer tilt and wave phase, which the helpers read but do not
 * change. Layers go on from back to front: sky, sun or moon scene, far and near skyline, dark
 * shade, then the top row and either the schedule or a one-line message. The landscape's movement
 * is computed afresh from wave phase and tilt, so nothing is kept between paints. A failed text or
 * solid brush ends the paint at that point.
 */
#include "notch/pages/prayer_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "notch/palette.h"
#include "notch/pill.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The scene's colours are handed over exactly as written: straight colour and its own alpha.
std::expected<gfx::Brush, gfx::Error> plain(gfx::Canvas& canvas, Rgb c, float alpha) {
  return canvas.create_solid_brush({c.r, c.g, c.b, alpha});
}
// A grey of value and alpha f: (f, f, f, f).
std::expected<gfx::Brush, gfx::Error> veil(gfx::Canvas& canvas, float f) {
  // Colour and alpha share one clamped value, so a fade dims both together: the chip's edge, 0.14
  // * a, is 0.07 in all four channels at a = 0.5.
  const float v = clamp01(f);
  return canvas.create_solid_brush({v, v, v, v});
}

// The sky pair also colours the cut-out of the crescent moon, so a change to the night sky carries
// over to it.
struct Palette {
  Rgb sky_top, sky_bottom, accent, far, near;
  float far_alpha, near_alpha;  // factors of a
};

// Indexed by the number of the DayPeriod, so the rows must stay in the enum's order.
constexpr std::array<Palette, 4> PALETTES = {{
    {{0.24f, 0.62f, 0.92f},
     {0.98f, 0.78f, 0.56f},
     {1.0f, 0.95f, 0.68f},
     {0.66f, 0.48f, 0.64f},
     {0.46f, 0.32f, 0.50f},
     0.30f,
     0.42f},
    {{0.13f, 0.56f, 0.95f},
     {0.45f, 0.83f, 0.99f},
     {1.0f, 0.96f, 0.64f},
     {0.18f, 0.52f, 0.82f},
     {0.10f, 0.38f, 0.68f},
     0.28f,
     0.38f},
    {{0.56f, 0.24f, 0.44f},
     {0.97f, 0.56f, 0.25f},
     {1.0f, 0.91f, 0.52f},
     {0.62f, 0.24f, 0.24f},
     {0.42f, 0.16f, 0.22f},
     0.34f,
     0.48f},
    {{0.06f, 0.09f, 0.22f},
     {0.14f, 0.19f, 0.40f},
     {0.36f, 0.92f, 0.72f},
     {0.10f, 0.14f, 0.32f},
     {0.05f, 0.08f, 0.20f},
     0.52f,
     0.72f},
}};

// The sun's corona per day period: the green and blue of its three stops, the middle stop's alpha
// (base and pulse) and whether the centre stop is fully opaque.
struct Corona {
  // Red is 1 in all three stops and is not stored. Suffix 0 is the centre, 1 the stop at 0.32 of
  // the radius, 2 the fully transparent rim.
  float g0, b0, g1, b1, g2, b2;
  float mid_base, mid_pulse;
  bool centre_full;
};
// Indexed like PALETTES, but three rows are enough because draw_prayer_page sends Night to
// draw_night_scene. This relies on Night being numbered after the three day periods.
constexpr std::array<Corona, 3> CORONAS = {{
    {0.97f, 0.84f, 0.84f, 0.42f, 0.76f, 0.40f, 0.52f, 0.14f, false},
    {0.99f, 0.90f, 0.92f, 0.52f, 0.90f, 0.48f, 0.56f, 0.16f, true},
    {0.94f, 0.72f, 0.68f, 0.24f, 0.48f, 0.18f, 0.55f, 0.14f, false},
}};

// x0 and x1 are fractions of the page width, h is a height in pixels up from the bottom edge. A
// wider page stretches the buildings but does not raise them.
struct Building {
  float x0, x1, h;
};
// Neighbours may overlap, as the first two do from 0.08 to 0.09. The brush is translucent, so the
// shared strip comes out denser.
constexpr std::array<Building, 12> FAR_SKYLINE = {{{0, 0.09f, 44},
                                                   {0.08f, 0.15f, 56},
                                                   {0.15f, 0.25f, 38},
                                                   {0.24f, 0.32f, 60},
                                                   {0.32f, 0.41f, 48},
                                                   {0.41f, 0.48f, 52},
                                                   {0.48f, 0.59f, 40},
                                                   {0.59f, 0.67f, 58},
                                                   {0.67f, 0.76f, 46},
                                                   {0.76f, 0.84f, 54},
                                                   {0.84f, 0.93f, 42},
                                                   {0.92f, 1.01f, 50}}};
constexpr std::array<Building, 10> NEAR_SKYLINE = {{{0.02f, 0.12f, 34},
                                                    {0.12f, 0.20f, 42},
                                                    {0.21f, 0.32f, 30},
                                                    {0.33f, 0.42f, 44},
                                                    {0.43f, 0.53f, 36},
                                                    {0.54f, 0.63f, 40},
                                                    {0.64f, 0.75f, 32},
                                                    {0.75f, 0.83f, 46},
                                                    {0.83f, 0.92f, 34},
                                                    {0.91f, 1.01f, 38}}};

// x and y are fractions of the page, phase shifts the twinkle so that the stars do not pulse
// together, and size is the base radius in pixels, which also sets how far the tilt moves the
// star.
struct Star {
  float x, y, phase, size;
};
constexpr std::array<Star, 14> STARS = {{{0.08f, 0.16f, 0.2f, 1.1f},
                                         {0.17f, 0.38f, 1.4f, 0.9f},
                                         {0.26f, 0.20f, 2.7f, 1.3f},
                                         {0.34f, 0.48f, 0.8f, 0.8f},
                                         {0.43f, 0.15f, 3.4f, 1.2f},
                                         {0.51f, 0.32f, 1.9f, 1.0f},
                                         {0.59f, 0.18f, 4.1f, 1.4f},
                                         {0.66f, 0.46f, 0.5f, 0.9f},
                                         {0.73f, 0.22f, 2.3f, 1.2f},
                                         {0.81f, 0.14f, 3.8f, 1.1f},
                                         {0.89f, 0.36f, 1.1f, 1.3f},
                                         {0.94f, 0.20f, 2.9f, 0.9f},
                                         {0.48f, 0.56f, 3.1f, 0.8f},
                                         {0.22f, 0.58f, 1.7f, 0.9f}}};

// Everything the scene's parts share.
struct Scene {
  // W and H are at least 1, because the tilt and the moon's colour divide by them. T and B have no
  // shift since the page slides sideways. E is the right edge of the content, 18 inside R.
  float Lp, T, R, B, W, H, E;  // R already shifted by dx
  // a is the fade as passed in, multiplied by a layer's own strength before clamping; l is the
  // fade already clamped, for text and discs drawn at full strength.
  float a, l;
  float tx, ty;  // the pointer's tilt, -1..1
  float phi;     // wave_phase
  const Palette* palette;
  DayPeriod period;
};

// Minutes since midnight, the unit day_period compares in: 15:15 gives 915.
uint32_t minute_of(const clock::PrayerTime& t) { return uint32_t{t.hour} * 60 + t.minute; }

// The gradient's line ends on the page's top and bottom edges, so stop 0 is the top and stop 1 the
// bottom. Success is returned even without a brush, so draw_sky and draw_shade cannot end the
// paint.
gfx::Status fill_vertical_gradient(gfx::Canvas& canvas, const Scene& s, std::vector<gfx::GradientStop> stops) {
  // A gradient that cannot be made leaves that layer out; the rest of the page still draws.
  if (auto brush = canvas.create_linear_gradient({{s.Lp, s.T}, {s.Lp, s.B}, std::move(stops)}))
    canvas.fill_rect({s.Lp, s.T, s.R, s.B}, *brush);
  return {};
}

gfx::Status draw_sky(gfx::Canvas& canvas, const Scene& s) {
  const Palette& p = *s.palette;
  const float alpha = clamp01(0.98f * s.a);
  return fill_vertical_gradient(canvas, s,
                                {{0, {p.sky_top.r, p.sky_top.g, p.sky_top.b, alpha}},
                                 {1, {p.sky_bottom.r, p.sky_bottom.g, p.sky_bottom.b, alpha}}});
}

// Draws the sun first and then clouds, streaks and birds, so whatever drifts across the sun covers
// it. Each drifting shape takes its x from std::fmod of the wave phase, which brings it back to
// the left after it has left on the right.
gfx::Status draw_day_scene(gfx::Canvas& canvas, const Scene& s) {
  const float a = s.a, phi = s.phi, tx = s.tx, ty = s.ty;
  const float sx = s.R - 76 + 7 * tx;
  // The afternoon sun hangs 12 pixels lower than at the other day periods. Tilt moves it by up to
  // 7 pixels sideways and 4 vertically.
  const float sy = s.T + (s.period == DayPeriod::Afternoon ? 56 : 44) + 4 * ty;
  // A sine brought into 0..1. The one pulse drives the corona's radius (46 to 52), its middle
  // stop, and the rays' length and alpha, so they swell together.
  const float p2 = std::sin(0.85f * phi) * 0.5f + 0.5f;
  const Corona& c = CORONAS[static_cast<size_t>(s.period)];
  const gfx::Color centre{1.0f, c.g0, c.b0, c.centre_full ? s.l : clamp01(0.98f * a)};

  const float corona_r = 46 + 6 * p2;
  // Without this gradient the sun just loses its glow, whereas a failure of the solid brushes
  // below is returned to the caller.
  if (auto corona =
          canvas.create_radial_gradient({{sx, sy},
                                         corona_r,
                                         corona_r,
                                         {{0, centre},
                                          {0.32f, {1.0f, c.g1, c.b1, clamp01((c.mid_base + c.mid_pulse * p2) * a)}},
                                          {1, {1.0f, c.g2, c.b2, 0}}}}))
    canvas.fill_ellipse({sx, sy}, corona_r, corona_r, *corona);

  auto rays = canvas.create_solid_brush({1.0f, 0.96f, 0.78f, clamp01((0.28f + 0.12f * p2) * a)});
  QN_TRY(rays);
  for (int k = 0; k < 8; ++k) {
    // Eight rays, 45 degrees apart, turn slowly as a group with the phase.
    const float angle = 0.22f * phi + static_cast<float>(k) * PI / 4;
    // Even rays reach 24 pixels and odd ones 21, plus up to 3.5 from the pulse. They start at
    // 12.5, which leaves a gap around the core of radius 9.2.
    const float outer = (k % 2 == 0 ? 24.0f : 21.0f) + 3.5f * p2;
    const float cs = std::cos(angle), sn = std::sin(angle);
    canvas.draw_line({sx + 12.5f * cs, sy + 12.5f * sn}, {sx + outer * cs, sy + outer * sn}, *rays, 1.4f);
  }
  auto core = canvas.create_solid_brush(centre);
  QN_TRY(core);
  canvas.fill_ellipse({sx, sy}, 9.2f, 9.2f, *core);

  auto cloud1 = canvas.create_solid_brush({1, 1, 1, clamp01(0.34f * a)});
  QN_TRY(cloud1);
  // The cloud's body lies 55 to 3 pixels left of x1. Untilted, it starts just outside the left
  // edge, and on a page 400 wide it wraps at 510, when its body begins at 455, so the jump back
  // happens out of view.
  const float x1 = s.Lp + std::fmod(7.5f * phi, s.W + 110) + 5 * tx, y1 = 2 * ty;
  canvas.fill_rounded_rect({x1 - 55, s.T + 34 + y1, x1 - 3, s.T + 44 + y1}, 5, 5, *cloud1);
  canvas.fill_ellipse({x1 - 36.28f, s.T + 35 + y1}, 9.5f, 7.5f, *cloud1);
  canvas.fill_ellipse({x1 - 21.72f, s.T + 36 + y1}, 7.5f, 6, *cloud1);
  auto cloud2 = canvas.create_solid_brush({1, 1, 1, clamp01(0.22f * a)});
  QN_TRY(cloud2);
  const float x2 = s.Lp + std::fmod(4.8f * phi + 190, s.W + 110) + 3 * tx, y2 = 2.5f * ty;
  canvas.fill_rounded_rect({x2 - 55, s.T + 62 + y2, x2 - 15, s.T + 72 + y2}, 5, 5, *cloud2);
  canvas.fill_ellipse({x2 - 40.6f, s.T + 63 + y2}, 9.5f, 7.5f, *cloud2);
  canvas.fill_ellipse({x2 - 29.4f, s.T + 64 + y2}, 7.5f, 6, *cloud2);

  struct Streak {
    float speed, offset, length, height, phase;
  };
  constexpr Streak streaks[] = {{28, 0, 42, 0.28f, 0}, {21, 140, 32, 0.46f, 1}, {34, 275, 26, 0.60f, 2}};
  auto streak = canvas.create_solid_brush({1, 1, 1, clamp01(0.22f * a)});
  QN_TRY(streak);
  for (const Streak& k : streaks) {
    // x is the streak's leading end. The wrap length includes twice the streak's length, so its
    // trailing end is past the right edge before it restarts: at W = 400 and length 42 it wraps at
    // 484, with the tail at 442.
    const float x = s.Lp + std::fmod(k.speed * phi + k.offset, s.W + 2 * k.length);
    const float y = s.T + k.height * s.H + 3 * ty + 2 * std::sin(1.1f * phi + k.phase);
    canvas.draw_line({x - k.length, y}, {x, y - 1.5f}, *streak, 1);
  }

  struct Bird {
    float speed, offset, height, flap, amplitude, span;
  };
  constexpr Bird birds[] = {{14, 40, 0.24f, 3.2f, 2.86f, 5.2f},
                            {11.5f, 155, 0.34f, 3.8f, 2.31f, 4.2f},
                            {16.5f, 290, 0.42f, 4.2f, 1.98f, 3.6f}};
  auto bird = canvas.create_solid_brush({1, 1, 1, clamp01(0.68f * a)});
  QN_TRY(bird);
  for (const Bird& k : birds) {
    // The 40 added to the wrap and the 20 taken off put both ends of the flight 20 pixels outside
    // the page, more than the widest half span of 5.2. Only the 9 pixels of tilt are added after
    // that.
    const float x = s.Lp + std::fmod(k.speed * phi + k.offset, s.W + 40) - 20 + 9 * tx;
    const float y = s.T + k.height * s.H + 3.2f * std::sin(0.9f * phi + k.offset) + 4.5f * ty;
    // Both wing tips are moved by d while the body stays at y, so the two lines make a V that
    // flips as the sign of the sine changes. The offset doubles as phase, which keeps the birds
    // out of step.
    const float d = -k.amplitude * std::sin(k.flap * phi + k.offset);
    canvas.draw_line({x - k.span, y + d}, {x, y}, *bird, 1.2f);
    canvas.draw_line({x, y}, {x + k.span, y + d}, *bird, 1.2f);
  }
  return {};
}

// Draws stars, meteors and then the moon. The order within the moon matters: halos, disc, and last
// the cut-out that must cover part of the disc.
gfx::Status draw_night_scene(gfx::Canvas& canvas, const Scene& s) {
  const float a = s.a, phi = s.phi, tx = s.tx, ty = s.ty;
  for (const Star& star : STARS) {
    // The twinkle runs from 0.2 to 1, so a star dims but does not vanish. It drives the alpha and,
    // more weakly, the radius: 0.82 to 1.1 times the star's size.
    const float t = 0.2f + 0.8f * (std::sin(0.85f * phi + star.phase) * 0.5f + 0.5f);
    const float f = clamp01(0.78f * t * a);
    auto brush = canvas.create_solid_brush({0.88f * f, 0.94f * f, f, f});
    QN_TRY(brush);
    const float r = star.size * (0.35f * t + 0.75f);
    // Bigger stars shift further with the pointer, which gives depth: size 1.4 moves up to 9.6
    // pixels sideways, size 0.8 up to 7.2.
    canvas.fill_ellipse(
        {s.Lp + star.x * s.W + (4 * star.size + 4) * tx, s.T + star.y * s.H + (2 * star.size + 2.5f) * ty}, r, r,
        *brush);
  }

  struct Meteor {
    float speed, x0, x1, y0, y1, phase;
  };
  constexpr Meteor meteors[] = {{0.16f, 0.28f, 0.76f, 0.10f, 0.46f, 0}, {0.11f, 0.52f, 0.94f, 0.16f, 0.50f, 0.55f}};
  for (const Meteor& m : meteors) {
    // The fractional part of the cycle is the meteor's place in its loop. At speed 0.16 a loop
    // takes 6.25 units of phase and the meteor shows for 1.5 of them; the second one's phase of
    // 0.55 staggers the two.
    const float cycle = m.speed * phi + m.phase;
    const float u0 = cycle - std::floor(cycle);
    if (!(u0 < 0.24f)) continue;  // visible in the first 24 % of its cycle only
    const float u = u0 / 0.24f;
    // Brightness starts at 0.1, peaks at u = 0.45 and reaches 0 at u = 0.95, so the meteor is gone
    // before its path ends.
    const float fade = clamp01(1 - 2 * std::fabs(u - 0.45f));
    const gfx::Point P{s.Lp + (m.x0 + (m.x1 - m.x0) * u) * s.W + 8 * tx,
                       s.T + (m.y0 + (m.y1 - m.y0) * u) * s.H + 4 * ty};
    const float g = clamp01(0.35f * fade * a), h = clamp01(0.85f * fade * a);
    auto tail = canvas.create_solid_brush({0.65f * g, 0.8f * g, g, g});
    QN_TRY(tail);
    auto head = canvas.create_solid_brush({0.85f * h, 0.93f * h, h, h});
    QN_TRY(head);
    // The faint tail and the bright head meet here. Both run up and to the left of P, against the
    // direction of flight.
    const gfx::Point neck{P.x - 10, P.y - 4.3f};
    canvas.draw_line({P.x - 28, P.y - 12}, neck, *tail, 1);
    canvas.draw_line(neck, P, *head, 1.6f);
    canvas.fill_ellipse(P, 1.8f, 1.8f, *head);
  }

  const float mx = s.R - 74 + 7 * tx, my = s.T + 46 + 4 * ty;
  // A slow pulse in 0..1 for the two halos, whose radii run from 22 to 25 and from 12.5 to 13.7.
  // The disc itself keeps its size.
  const float m = std::sin(0.65f * phi) * 0.5f + 0.5f;
  auto outer = canvas.create_solid_brush({0.45f, 0.66f, 1.0f, clamp01((0.20f + 0.08f * m) * a)});
  QN_TRY(outer);
  canvas.fill_ellipse({mx, my}, 22 + 3 * m, 22 + 3 * m, *outer);
  auto inner = canvas.create_solid_brush({0.84f, 0.90f, 1.0f, clamp01((0.24f + 0.08f * m) * a)});
  QN_TRY(inner);
  canvas.fill_ellipse({mx, my}, 12.5f + 1.2f * m, 12.5f + 1.2f * m, *inner);
  auto disc = canvas.create_solid_brush({0.99f, 0.88f, 0.48f, s.l});
  QN_TRY(disc);
  canvas.fill_ellipse({mx, my}, 8.5f, 8.5f, *disc);
  // The sky's own colour at the moon's height bites the disc into a crescent.
  const Palette& p = *s.palette;
  // The share of the sky gradient above the moon's centre: on a page 200 high with no tilt, 46 /
  // 200 = 0.23. The cut-out mixes the two sky colours by it to blend into the sky around it, and
  // follows the moon when the tilt moves it.
  const float t = clamp01((my - s.T) / s.H);
  auto bite = canvas.create_solid_brush({mix(p.sky_top.r, p.sky_bottom.r, t), mix(p.sky_top.g, p.sky_bottom.g, t),
                                         mix(p.sky_top.b, p.sky_bottom.b, t), s.l});
  QN_TRY(bite);
  // Set off up and to the right, this circle reaches past the disc's edge there and leaves a
  // crescent open to the lower left.
  canvas.fill_ellipse({mx + 3.6f, my - 1.8f}, 7.4f, 7.4f, *bite);
  return {};
}

// Stands a row of buildings on the page's bottom edge. The caller gives the near layer twice the
// far layer's shift (6 against 3 pixels at full tilt), so the near one seems closer.
template <size_t N>
gfx::Status draw_skyline_layer(gfx::Canvas& canvas, const Scene& s, const std::array<Building, N>& layer, Rgb colour,
                               float alpha, float shift) {
  auto brush = plain(canvas, colour, clamp01(alpha));
  QN_TRY(brush);
  // The extra pixel on the right closes hairline gaps between touching buildings. At W = 400
  // without shift, the span 0.08 to 0.15 is filled from 32 to 61.
  for (const Building& b : layer)
    canvas.fill_rect({s.Lp + b.x0 * s.W + shift, s.B - b.h, s.Lp + b.x1 * s.W + shift + 1, s.B}, *brush);
  return {};
}

gfx::Status draw_shade(gfx::Canvas& canvas, const Scene& s) {
  // One stop of a near-black veil, its colour scaled by its own alpha. The three strengths darken
  // the top and bottom, where text sits, and leave the middle almost clear.
  auto stop = [&](float position, float k) {
    const float g = clamp01(k * s.a);
    return gfx::GradientStop{position, {0.04f * g, 0.05f * g, 0.10f * g, g}};
  };
  return fill_vertical_gradient(canvas, s, {stop(0, 0.22f), stop(0.45f, 0.06f), stop(1, 0.34f)});
}

// Clock and short date at the right of the top row; the audio bars at its end while media plays.
gfx::Status draw_top_row(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, const Scene& s,
                         bool clock_24h, const clock::LocalDateTime& now, bool playing, const gfx::Brush& main,
                         const gfx::Brush& secondary) {
  // The bars take the last 22 pixels of the row, so the clock moves left while media plays.
  const float E2 = playing ? s.E - 22 : s.E;
  float clock_x = 0;
  // The clock goes first because the date is placed from clock_x, which this callback sets once
  // the text is measured. With E2 at 360 and a clock 40 wide, clock_x is 320 and the date ends at
  // 314.
  QN_TRY(draw_text_placed(canvas, texts, clock::clock_text(now.hour, now.minute, clock_24h), "Geist Mono", 11.5f, 700,
                          60, 18, main, [&](TextExtent e) {
                            clock_x = E2 - e.width;
                            return gfx::Point{clock_x, s.T + 20 - e.height / 2 - 0.5f};
                          }));
  QN_TRY(draw_text_placed(canvas, texts, clock::short_date_text(now), "Geist", 11, 400, 90, 18, secondary,
                          [&](TextExtent e) {
                            return gfx::Point{clock_x - 6 - e.width, s.T + 20 - e.height / 2 - 0.5f};
                          }));
  if (playing) QN_TRY(draw_visualizer_bars(state, canvas, s.E - 9, s.T + 20, 11, true, s.a));
  return {};
}

gfx::Status draw_schedule(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, const Scene& s,
                          const clock::PrayerReady& ready, uint32_t now_minute, const gfx::Brush& main,
                          const gfx::Brush& secondary) {
  const float Lp = s.Lp, T = s.T, B = s.B, E = s.E, a = s.a;
  const Rgb accent = s.palette->accent;
  auto accent_brush = solid(canvas, accent, s.l);
  QN_TRY(accent_brush);
  auto tertiary = solid(canvas, palette::HAZE, s.l);
  QN_TRY(tertiary);
  // The name, time, countdown, progress bar and marked cell below all come from this one result,
  // so they agree with each other.
  const clock::NextPrayer next = clock::next_prayer(ready, now_minute);

  // The place and the part of the day, in a chip.
  auto chip =
      lay_out(texts, fmt::format("{} · {}", ready.city, day_period_label(s.period)), "Geist", 10.5f, 600, 180, 16);
  QN_TRY(chip);
  auto chip_fill = veil(canvas, 0.11f * a);
  QN_TRY(chip_fill);
  auto chip_edge = veil(canvas, 0.14f * a);
  QN_TRY(chip_edge);
  // The chip is sized from the measured text, with 8 pixels of padding on each side. That is why
  // the text is laid out before the chip is filled and drawn after it.
  const Rect chip_rect{Lp + 18, T + 11, Lp + 34 + chip->extent.width, T + 29};
  canvas.fill_rounded_rect(chip_rect, 9, 9, *chip_fill);
  canvas.stroke_rounded_rect(chip_rect, 9, 9, *chip_edge, 0.8f);
  canvas.draw_text(chip->layout, {Lp + 26, T + 20 - chip->extent.height / 2 - 0.5f}, main);

  // The coming prayer: its name large, its time and the countdown beside it.
  auto name = draw_text_placed(canvas, texts, next.name, "Geist", 28, 700, 190, 36, main, [&](TextExtent) {
    return gfx::Point{Lp + 18, T + 41};
  });
  QN_TRY(name);
  // The time and countdown start 10 pixels after the measured end of the name, so a longer name
  // pushes them right. The name must therefore be drawn first.
  const float beside = Lp + 28 + name->width;
  QN_TRY(draw_text_placed(canvas, texts, clock::prayer_time_text(next.hour, next.minute), "Geist Mono", 14.5f, 700, 64,
                          20, main, [&](TextExtent) {
                            return gfx::Point{beside, T + 45};
                          }));
  QN_TRY(draw_text_placed(canvas, texts, clock::prayer_countdown_text(next.minutes_left), "Geist", 11.5f, 500, 120, 18,
                          *accent_brush, [&](TextExtent) {
                            return gfx::Point{beside, T + 61};
                          }));

  // How far the time has run from the previous prayer; never less than a stub.
  auto track = veil(canvas, 0.18f * a);
  QN_TRY(track);
  canvas.fill_rounded_rect({Lp + 18, T + 83, Lp + 204, T + 86}, 1.5f, 1.5f, *track);
  // The track is 186 pixels long. Progress 0.5 fills 93, while 0.01 would fill 1.86 and is raised
  // to 6. The bar stays on its track as long as progress is at most 1.
  const float wf = std::fmax(186 * next.progress, 6.0f);
  canvas.fill_rounded_rect({Lp + 18, T + 83, Lp + 18 + wf, T + 86}, 1.5f, 1.5f, *accent_brush);
  canvas.fill_ellipse({Lp + 18 + wf, T + 84.5f}, 2.6f, 2.6f, main);

  // The day's five times, the coming one marked.
  auto panel_fill = canvas.create_solid_brush({0, 0, 0, clamp01(0.24f * a)});
  QN_TRY(panel_fill);
  auto panel_edge = veil(canvas, 0.14f * a);
  QN_TRY(panel_edge);
  canvas.fill_rounded_rect({Lp + 18, B - 59, E, B - 23}, 10, 10, *panel_fill);
  canvas.stroke_rounded_rect({Lp + 18, B - 59, E, B - 23}, 10, 10, *panel_edge, 0.8f);
  auto mark_fill = solid(canvas, accent, clamp01(0.2f * a));
  QN_TRY(mark_fill);
  auto mark_edge = solid(canvas, accent, clamp01(0.55f * a));
  QN_TRY(mark_edge);
  auto hover_fill = veil(canvas, 0.1f * a);
  QN_TRY(hover_fill);
  // The panel's inner width, less 3 pixels at each end, split into five; the 5 must match the
  // number of entries in ready.times. On a page 442 wide the panel is 406 and each cell 80.
  const float cw = (std::fmax(E - (Lp + 18), 1.0f) - 6) / 5;
  for (size_t i = 0; i < ready.times.size(); ++i) {
    const clock::PrayerTime& entry = ready.times[i];
    const float x0 = Lp + 21 + static_cast<float>(i) * cw;
    // Compares the text of the names rather than their pointers, so the five names must differ
    // from one another for a single cell to be marked.
    const bool coming = std::strcmp(entry.name, next.name) == 0;
    // The painted cell is inset by 1 pixel at each side to separate neighbours. The hover test
    // below uses the full width, so the pointer finds no dead strip between cells. The coming cell
    // keeps its mark when hovered.
    const Rect cell{x0 + 1, B - 56, x0 + cw - 1, B - 26};
    if (coming) {
      canvas.fill_rounded_rect(cell, 7.5f, 7.5f, *mark_fill);
      canvas.stroke_rounded_rect(cell, 7.5f, 7.5f, *mark_edge, 0.9f);
    } else if (Rect{x0, B - 56, x0 + cw, B - 26}.hovered_by(state.pointer())) {
      canvas.fill_rounded_rect(cell, 7.5f, 7.5f, *hover_fill);
    }
    QN_TRY(draw_text_placed(canvas, texts, entry.name, "Geist", 9.5f, 500, cw, 13, coming ? main : *tertiary,
                            [&](TextExtent e) {
                              return gfx::Point{x0 + (cw - e.width) / 2, B - 54};
                            }));
    QN_TRY(draw_text_placed(canvas, texts, clock::prayer_time_text(entry.hour, entry.minute), "Geist Mono", 10.5f, 600,
                            cw, 14, coming ? *accent_brush : secondary, [&](TextExtent e) {
                              return gfx::Point{x0 + (cw - e.width) / 2, B - 41.5f};
                            }));
  }
  return {};
}

}  // namespace

const char* day_period_label(DayPeriod period) {
  switch (period) {
    case DayPeriod::Morning:
      return "Pagi";
    case DayPeriod::Midday:
      return "Siang";
    case DayPeriod::Afternoon:
      return "Sore";
    case DayPeriod::Night:
      return "Malam";
  }
  // Reached just for a value outside the enum, which is labelled as night.
  return "Malam";
}

// Decides the palette, the scene and the chip's label. With a schedule, the first four times are
// the boundaries, and they must be in ascending order for the checks below to work.
DayPeriod day_period(const clock::PrayerState& state, const clock::LocalDateTime& now) {
  const uint32_t minute = uint32_t{now.hour} * 60 + now.minute;
  if (const auto* ready = std::get_if<clock::PrayerReady>(&state)) {
    const auto& t = ready->times;
    // Taking both ends of the night first lets the later checks test an upper bound alone. A
    // boundary minute belongs to the new period: with t[2] at 15:15, 15:14 is Midday and 15:15 is
    // Afternoon.
    if (minute < minute_of(t[0]) || minute >= minute_of(t[3])) return DayPeriod::Night;
    if (minute < minute_of(t[1])) return DayPeriod::Morning;
    if (minute < minute_of(t[2])) return DayPeriod::Midday;
    return DayPeriod::Afternoon;
  }
  // While loading or after an error there are no boundaries, so the clock's hour chooses between
  // two periods: 17:59 is Midday, 18:00 is Night.
  return now.hour >= 5 && now.hour < 18 ? DayPeriod::Midday : DayPeriod::Night;
}

// Centres the text by its measured size: a text 100 wide in a box of 300 starts at x + 100.
gfx::Status draw_centered_label(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, std::string_view text,
                                float x, float y, float width, float height, const gfx::Brush& brush) {
  QN_TRY(draw_text_placed(canvas, texts, text, "Geist", 12.5f, 400, width, height, brush, [&](TextExtent e) {
    return gfx::Point{x + (width - e.width) / 2, y + (height - e.height) / 2};
  }));
  return {};
}

gfx::Status draw_prayer_page(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, const PageArgs& args,
                             float dx, float a) {
  const bool clock_24h = args.frame.config.clock_24h;
  const clock::LocalDateTime& now = args.frame.now;
  const bool playing = args.frame.media.playing;
  const NotchGeometry& g = args.g;
  // Held for the whole paint, so the period, the palette and the listed times belong to the same
  // schedule.
  const clock::PrayerState snapshot = state.prayer->prayer_snapshot();
  Scene s;
  s.Lp = g.left + dx;
  s.T = g.top;
  s.R = g.right + dx;
  s.B = g.bottom;
  s.W = std::fmax(g.right - g.left, 1.0f);
  s.H = std::fmax(g.bottom - g.top, 1.0f);
  s.E = s.R - 18;
  s.a = a;
  s.l = clamp01(a);
  s.tx = s.ty = 0;
  // Without a known cursor the tilt stays 0 and the scene rests centred. Otherwise the left edge
  // gives -1, the middle 0 and the right edge 1, clamped beyond: 100 pixels into a page 400 wide
  // gives -0.5.
  if (state.cursor_known != 0) {
    s.tx = std::clamp(2 * (state.cursor_pos.x - s.Lp) / s.W - 1, -1.0f, 1.0f);
    s.ty = std::clamp(2 * (state.cursor_pos.y - s.T) / s.H - 1, -1.0f, 1.0f);
  }
  s.phi = state.wave_phase;
  s.period = day_period(snapshot, now);
  s.palette = &PALETTES[static_cast<size_t>(s.period)];

  // The order of these layers is the depth of the picture; the shade comes last so that it also
  // dims the sun and skylines beneath the text.
  QN_TRY(draw_sky(canvas, s));
  QN_TRY(s.period == DayPeriod::Night ? draw_night_scene(canvas, s) : draw_day_scene(canvas, s));
  QN_TRY(draw_skyline_layer(canvas, s, FAR_SKYLINE, s.palette->far, s.palette->far_alpha * a, 3 * s.tx));
  QN_TRY(draw_skyline_layer(canvas, s, NEAR_SKYLINE, s.palette->near, s.palette->near_alpha * a, 6 * s.tx));
  QN_TRY(draw_shade(canvas, s));

  auto main = solid(canvas, palette::SNOW, s.l);
  QN_TRY(main);
  auto secondary = solid(canvas, palette::MIST, s.l);
  QN_TRY(secondary);
  QN_TRY(draw_top_row(state, texts, canvas, s, clock_24h, now, playing, *main, *secondary));

  const float cx = s.Lp + 18, cy = s.T + 35;
  // The area for a message, below the top row and 22 above the bottom; on a page 200 high it is
  // 143 high. The minimums keep the box positive on a small panel.
  const float cw = std::fmax(s.E - cx, 1.0f), ch = std::fmax(s.B - 22 - cy, 50.0f);
  if (std::holds_alternative<clock::PrayerLoading>(snapshot))
    return draw_centered_label(state, texts, canvas, "Memuat jadwal shalat...", cx, cy, cw, ch, *secondary);
  if (const auto* error = std::get_if<clock::PrayerError>(&snapshot))
    return draw_centered_label(state, texts, canvas, error->message, cx, cy, cw, ch, *secondary);
  // std::get throws on any other alternative, so the loading and error returns must stay ahead of
  // it.
  return draw_schedule(state, texts, canvas, s, std::get<clock::PrayerReady>(snapshot),
                       uint32_t{now.hour} * 60 + now.minute, *main, *secondary);
}

gfx::Status PrayerPage::paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args,
                              float dx, float alpha) {
  return draw_prayer_page(state, text, canvas, args, dx, alpha);
}

// A new generation of the prayer data changes the key, so an open page is repainted when its
// schedule changes.
void PrayerPage::add_to_frame_key(const NotchState& state, FrameKey& key) const { key.add(state.prayer->generation()); }

}  // namespace qn::notch
