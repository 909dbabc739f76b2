/*
 * Paints coloured light into the notch's body, with size, place and strength worked out from a
 * phase or timer that the caller owns. The drawing keeps nothing between frames, so the same
 * inputs paint the same picture. The aurora takes its colours from a hash of the track, then lays
 * drifting blobs, a beat ripple and a dark veil over one another, in that order, inside one
 * clipping layer.
 */
#include "notch/glow.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "notch/palette.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

gfx::GradientStop stop(float position, Rgb c, float a) { return {position, at_alpha(c, a)}; }

// Fills the outline with a radial gradient; a gradient that cannot be made only skips this fill.
void fill_radial(gfx::Canvas& canvas, const gfx::Path& outline, gfx::Point centre, float rx, float ry,
                 std::vector<gfx::GradientStop> stops) {
  auto brush = canvas.create_radial_gradient({centre, rx, ry, std::move(stops)});
  if (brush) canvas.fill_path(outline, *brush);
}

Rgb mix_rgb(Rgb a, Rgb b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

}  // namespace

// The bytes are read unsigned, so non-ASCII text adds 128..255 and not a negative number. Title
// "A" with an empty artist gives 17 * 31 + 65 = 592.
uint64_t track_color_seed(std::string_view title, std::string_view artist) {
  uint64_t h = 17;
  for (unsigned char b : title) h = h * 31 + b;
  for (unsigned char b : artist) h = h * 31 + b;
  return h;
}

// Blends two palette rows back and forth with b. k steps the rows about every 22 phase units, and
// the beat seed's low three bits vary the second row. With seed 592, phase 0 and beat seed 5, row1
// is 592 % 10 = 2, row2 is (595 ^ 5) % 10 = 598 % 10 = 8, and b is 0.5, halfway between them.
std::array<Rgb, 3> lyrics_glow_colors(uint64_t seed, float phase, uint32_t beat_seed) {
  const uint64_t k = saturate_cast<uint64_t>(0.045 * static_cast<double>(phase));
  const auto& row1 = GLOW_PALETTE[(seed + k) % 10];
  const auto& row2 = GLOW_PALETTE[((seed + k + 3) ^ (beat_seed & 7u)) % 10];
  const float b = 0.5f + 0.5f * std::sin(0.31f * phase);
  return {mix_rgb(row1[0], row2[0], b), mix_rgb(row1[1], row2[1], b), mix_rgb(row1[2], row2[2], b)};
}

[[nodiscard]] gfx::Status draw_pulse_glow(gfx::Canvas& canvas, const gfx::Path& fill, const NotchGeometry& g,
                                          float pulse) {
  // Written as a negation so that a NaN pulse draws nothing either.
  if (!(pulse < PULSE_END)) return {};
  const float t = clamp01(pulse / PULSE_END);
  const float q = 1 - t;
  const float Q = std::pow(q, 1.3f);
  const float w = g.right - g.left, hgt = g.bottom - g.top;
  // Grows fast, then slows: for a notch 256 wide and 38 high, rx starts at 24, is about 214 at
  // half time and ends near 242.
  const float rx = std::max(std::max(std::max(w, 0.0f), std::max(hgt, 0.0f)) * 0.85f * (1 - q * q * q) + 24, 24.0f);
  const float ry = std::max(0.62f * rx, 22.0f);
  fill_radial(canvas, fill, {(g.left + g.right) / 2, (g.top + g.bottom) / 2}, rx, ry,
              {stop(0, {0.2f, 0.95f, 0.58f}, clamp01(0.55f * Q)),
               stop(0.55f, {0.1f, 0.82f, 0.48f}, clamp01(0.32f * Q)),
               stop(0.82f, {0.32f, 1.0f, 0.68f}, clamp01(0.65f * Q)),
               {1, palette::TRANSPARENT}});
  return {};
}

[[nodiscard]] gfx::Status draw_lyrics_glow(const NotchState& s, gfx::Canvas& canvas, const gfx::Path& fill,
                                           const NotchGeometry& g, float ca, std::string_view title,
                                           std::string_view artist) {
  const float phi = s.wave_phase;
  const auto c = lyrics_glow_colors(track_color_seed(title, artist), phi, s.beat_seed);
  const float e0 = clamp01(0.5f + 0.32f * std::sin(1.55f * phi) + 0.18f * std::cos(2.85f * phi));
  // In near silence half of the slow wobble e0 stands in for the sound, so the aurora keeps
  // moving. At phi 0, e0 is 0.68: silence gives E 0.34, and a level of 0.5 gives 0.41 + 0.12 =
  // 0.53.
  const float E = s.audio_level > 0.02f ? clamp01(0.82f * s.audio_level + 0.18f * e0) : 0.5f * e0;

  // The gradients are confined by the outline they fill, but the ring stroked below is not, so it
  // needs this layer. The bounds reach 16 pixels past both sides because flares lie outside
  // left..right.
  gfx::ScopedLayer layer(canvas, fill, {g.left - 16, g.top, g.right + 16, g.bottom}, 1);
  QN_TRY(layer.status());

  const float w = g.right - g.left, hgt = g.bottom - g.top;
  const float W = std::max(w, 60.0f), H = std::max(hgt, 24.0f);
  const float cy = (g.top + g.bottom) / 2;
  auto blob = [&](Rgb colour, gfx::Point centre, float rx, float ry, float a) {
    fill_radial(canvas, fill, centre, rx, ry,
                {stop(0, colour, clamp01(a)), stop(0.55f, colour, clamp01(0.42f * a)), {1, palette::TRANSPARENT}});
  };
  // The blobs have different frequencies, so they drift out of step. This one's centre moves
  // between 0.03 W and 0.47 W from the left edge.
  blob(c[0], {g.left + W * (0.25f + 0.22f * std::sin(0.41f * phi + 0.5f)), cy + 0.35f * H * std::cos(0.57f * phi)},
       W * (0.42f + 0.1f * E), 1.45f * H, (0.5f + 0.22f * E) * ca);
  blob(c[1],
       {g.left + W * (0.55f + 0.28f * std::cos(0.33f * phi + 2.1f)), cy + 0.35f * H * std::sin(0.48f * phi + 1.3f)},
       W * (0.44f + 0.12f * E), 1.5f * H, (0.46f + 0.24f * E) * ca);
  blob(c[2],
       {g.left + W * (0.78f + 0.2f * std::sin(0.52f * phi + 4.0f)), cy + 0.35f * H * std::cos(0.63f * phi + 2.6f)},
       W * (0.38f + 0.1f * E), 1.4f * H, (0.48f + 0.2f * E) * ca);

  if (s.beat_timer < PULSE_END) {
    const float t = clamp01(s.beat_timer / PULSE_END);
    const float q = 1 - t;
    const float Q = std::pow(q, 1.35f) * ca;
    const Rgb bright{std::min(c[1].r + 0.35f, 1.0f), std::min(c[1].g + 0.35f, 1.0f), std::min(c[1].b + 0.35f, 1.0f)};
    const gfx::Point centre{g.left + s.beat_x * W, cy + 0.18f * H * std::sin(0.13f * static_cast<float>(s.beat_seed))};
    const float rx = std::max(0.62f * W * (1 - q * q) + 14, 16.0f);
    fill_radial(canvas, fill, centre, rx, 0.55f * rx,
                {stop(0, c[1], clamp01(0.06f * Q)),
                 stop(0.62f, c[0], clamp01(0.08f * Q)),
                 stop(0.8f, bright, clamp01((0.48f + 0.25f * E) * Q)),
                 stop(0.94f, c[2], clamp01(0.18f * Q)),
                 {1, palette::TRANSPARENT}});
    // The ring waits until 14 % of the ripple has passed. u stretches the rest back to 0..1, so
    // the ring still begins at its smallest radius, 12.
    if (t > 0.14f) {
      const float u = clamp01((t - 0.14f) / 0.86f);
      const float v = 1 - u;
      auto ring = solid(canvas, {0.9f, 0.96f, 1.0f}, clamp01(std::pow(v, 1.5f) * 0.55f * ca * 0.22f));
      QN_TRY(ring);
      const float ring_rx = std::max(0.44f * W * (1 - v * v) + 10, 12.0f);
      canvas.stroke_ellipse(centre, ring_rx, 0.48f * ring_rx, *ring, 1.2f);
    }
  }

  // Painted after the blobs and the ripple so that it dims both, but not the collapsed content,
  // which the frame draws later.
  auto veil = solid(canvas, {0.02f, 0.02f, 0.04f}, std::min(0.26f * ca, 1.0f));
  QN_TRY(veil);
  canvas.fill_path(fill, *veil);
  return {};
}

[[nodiscard]] gfx::Status draw_prayer_glow(gfx::Canvas& canvas, const gfx::Path& fill, const NotchGeometry& g,
                                           float phi, float ha) {
  const float s = 0.5f + 0.5f * std::sin(0.85f * phi);
  const float w = g.right - g.left, hgt = g.bottom - g.top;
  // The centre sits 4 pixels below the bottom edge, so the light rises from there. At 284 x 54 the
  // vertical radius is about 62, which just reaches past the top edge.
  fill_radial(canvas, fill, {(g.left + g.right) / 2, g.bottom + 4}, 0.62f * std::max(w, 0.0f),
              1.15f * std::max(hgt, 0.0f),
              {stop(0, {0.2f, 0.85f, 0.62f}, clamp01((0.42f + 0.14f * s) * ha)),
               stop(0.42f, {0.24f, 0.42f, 0.92f}, clamp01((0.3f + 0.08f * s) * ha)),
               stop(0.82f, {0.1f, 0.12f, 0.3f}, std::min(0.12f * ha, 1.0f)),
               {1, palette::TRANSPARENT}});
  return {};
}

}  // namespace qn::notch
