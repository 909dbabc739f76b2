/*
 * Checks the light effects painted inside the notch outline by reading back the operations a
 * recording canvas collected. The fixture builds one outline for the box at rest, and each test
 * passes it, with a time or state chosen to make the formulas easy, to a glow painter. Pulse and
 * prayer glows are single radial fills, while the lyrics glow stacks gradients and a dark veil
 * inside a clipped layer. The colour tests need no canvas and compare seeds and palette mixes
 * directly. Failure tests separate effects that may be skipped from errors that end the frame.
 */
#include "notch/glow.h"

#include <cmath>

#include <gtest/gtest.h>

#include "gfx/recording_canvas.h"
#include "notch/state.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using testing::expect_color;

// Throws if the brush is not a radial gradient, which fails the test. The result refers into the
// op's brush, so callers keep the vector of ops in a local.
const gfx::RadialGradient& radial(const gfx::RecordedOp& op) { return std::get<gfx::RadialGradient>(op.brush->paint); }

class GlowTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can rely on a started frame
  // and a built outline.
  void SetUp() override {
    ASSERT_TRUE(canvas.begin_draw());
    auto path = build_outline(g, canvas, true);
    ASSERT_TRUE(path);
    outline = *path;
  }
  // Counts radial fills alone, because the veil is also a FillPath but with a solid colour.
  int gradient_fills() const {
    int n = 0;
    for (const auto& op : canvas.ops_of(OpKind::FillPath))
      if (std::holds_alternative<gfx::RadialGradient>(op.brush->paint)) ++n;
    return n;
  }

  gfx::RecordingCanvas canvas;
  NotchGeometry g{214, 0, 346, 30, 0, 12, 10};
  gfx::Path outline;
  NotchState state;
};

TEST_F(GlowTest, PulseAtStartAndEnd) {
  // 1.15 is the pulse's full duration, so nothing is drawn, yet the call succeeds. This check
  // precedes the drawing one because the ops accumulate.
  ASSERT_TRUE(draw_pulse_glow(canvas, outline, g, 1.15f));
  EXPECT_EQ(canvas.count(OpKind::FillPath), 0);
  ASSERT_TRUE(draw_pulse_glow(canvas, outline, g, 0));
  const auto fills = canvas.ops_of(OpKind::FillPath);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(*fills[0].path, outline);
  const auto& r = radial(fills[0]);
  // The pulse starts at the middle of the box, (214 + 346) / 2 and 30 / 2, with a small nonzero
  // radius.
  EXPECT_EQ(r.center, (gfx::Point{280, 15}));
  EXPECT_FLOAT_EQ(r.radius_x, 24);
  EXPECT_FLOAT_EQ(r.radius_y, 22);
  ASSERT_EQ(r.stops.size(), 4u);
  expect_color(r.stops[0].color, 0.2f, 0.95f, 0.58f, 0.55f);
  expect_color(r.stops[1].color, 0.1f, 0.82f, 0.48f, 0.32f);
  expect_color(r.stops[2].color, 0.32f, 1.0f, 0.68f, 0.65f);
  EXPECT_EQ(r.stops[3].color, (gfx::Color{0, 0, 0, 0}));
  EXPECT_EQ(r.stops[1].position, 0.55f);
  EXPECT_EQ(r.stops[2].position, 0.82f);
}

TEST_F(GlowTest, PulseGrowsAndFades) {
  ASSERT_TRUE(draw_pulse_glow(canvas, outline, g, 0.575f));  // t = 0.5
  const auto fills = canvas.ops_of(OpKind::FillPath);
  const auto& r = radial(fills.at(0));
  // Growth is quick at first: halfway through, 1 - 0.125 = 0.875 of it is done, giving 98.175 + 24
  // = 122.175.
  EXPECT_NEAR(r.radius_x, 132 * 0.85f * (1 - 0.125f) + 24, 1e-3);
  // The alpha falls faster than linearly, to about 0.223 instead of 0.275.
  EXPECT_NEAR(r.stops[0].color.a, 0.55f * std::pow(0.5f, 1.3f), 1e-5);
}

// The seed must be repeatable, as it picks the palette rows for a track. Plain char can be signed,
// and 0xC3 would then enter as -61, which the last case catches.
TEST_F(GlowTest, TrackColorSeed) {
  EXPECT_EQ(track_color_seed("", ""), 17u);
  // 17 * 31 + 97 = 624; the empty second text adds nothing.
  EXPECT_EQ(track_color_seed("a", ""), 17u * 31 + 'a');
  EXPECT_EQ(track_color_seed("ab", "c"), track_color_seed("a", "bc"));  // no separator
  // Worked out by hand (h = h * 31 + byte, wrapping at 2^64): swapping the two texts changes it.
  EXPECT_EQ(track_color_seed("Hujan", "Utopia"), 494143955037264785u);
  EXPECT_EQ(track_color_seed("Utopia", "Hujan"), 504777356155822625u);
  // Wrapping arithmetic on long texts.
  EXPECT_EQ(track_color_seed(std::string(1000, 'z'), ""), 11953163931035225105u);
  // Bytes, not characters: every byte of a UTF-8 text counts, as unsigned.
  EXPECT_EQ(track_color_seed("\xC3\xA9", ""), (17u * 31 + 0xC3) * 31 + 0xA9);
}

TEST_F(GlowTest, PaletteRowsFollowSeedPhaseAndBeat) {
  // Phase 0: b = 0.5, k = 0; seed 17 -> row 7, second row (17 + 3) ^ (1 & 7) = 21 -> row 1.
  const auto c = lyrics_glow_colors(17, 0, 1);
  EXPECT_NEAR(c[0].r, (GLOW_PALETTE[7][0].r + GLOW_PALETTE[1][0].r) / 2, 1e-6);
  EXPECT_NEAR(c[2].b, (GLOW_PALETTE[7][2].b + GLOW_PALETTE[1][2].b) / 2, 1e-6);
  // A negative phase counts as k = 0 (rows 7 and 1 again), with b = 0.5 + 0.5 sin(-31) = 0.70202.
  const auto negative = lyrics_glow_colors(17, -100, 1);
  // The exact weight is written out, so the three channels are checked against a fixed number.
  // Above 0.5, it leans towards the second row.
  const float b = 0.70201882f;
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(negative[j].r, GLOW_PALETTE[7][j].r + (GLOW_PALETTE[1][j].r - GLOW_PALETTE[7][j].r) * b, 1e-5);
    EXPECT_NEAR(negative[j].g, GLOW_PALETTE[7][j].g + (GLOW_PALETTE[1][j].g - GLOW_PALETTE[7][j].g) * b, 1e-5);
    EXPECT_NEAR(negative[j].b, GLOW_PALETTE[7][j].b + (GLOW_PALETTE[1][j].b - GLOW_PALETTE[7][j].b) * b, 1e-5);
  }
  // k moves the rows on: at phase 100, k = 4 gives rows 1 and (24 ^ 1) mod 10 = 5.
  const auto moved = lyrics_glow_colors(17, 100, 1);
  // sin(31) is about -0.404, so the weight is about 0.298 and the first row dominates.
  const float b100 = 0.5f + 0.5f * std::sin(31.0f);
  EXPECT_NEAR(moved[0].r, GLOW_PALETTE[1][0].r + (GLOW_PALETTE[5][0].r - GLOW_PALETTE[1][0].r) * b100, 1e-5);
  const auto other_beat = lyrics_glow_colors(17, 0, 2);  // (20 ^ 2) = 22 -> row 2
  EXPECT_NEAR(other_beat[0].r, (GLOW_PALETTE[7][0].r + GLOW_PALETTE[2][0].r) / 2, 1e-6);
}

// The timer is past the 1.15 duration of a ripple, which leaves three blobs and the veil to count.
TEST_F(GlowTest, LyricsGlowLayerBlobsAndVeil) {
  state.wave_phase = 0;
  state.audio_level = 0.5f;
  state.beat_timer = 1.2f;  // no ripple
  ASSERT_TRUE(draw_lyrics_glow(state, canvas, outline, g, 1.0f, "Judul", "Artis"));
  const auto layers = canvas.ops_of(OpKind::PushLayer);
  ASSERT_EQ(layers.size(), 1u);
  // The layer reaches 16 past each side of the box, enough for the flare, which extends 10 beyond
  // it.
  EXPECT_EQ(layers[0].rect, (gfx::Rect{198, 0, 362, 30}));
  EXPECT_EQ(*layers[0].path, outline);
  EXPECT_EQ(canvas.count(OpKind::PopLayer), 1);
  EXPECT_EQ(gradient_fills(), 3);
  EXPECT_EQ(canvas.count(OpKind::StrokeEllipse), 0);
  const auto fills = canvas.ops_of(OpKind::FillPath);
  // Energy at phase 0 with level 0.5: e0 = 0.68, E = 0.82 * 0.5 + 0.18 * 0.68.
  const float E = 0.82f * 0.5f + 0.18f * 0.68f;
  const auto& blob0 = radial(fills[0]);
  // E is 0.41 + 0.1224 = 0.5324, so the radius is 132 * 0.47324, about 62.5.
  EXPECT_NEAR(blob0.radius_x, 132 * (0.42f + 0.1f * E), 1e-3);
  EXPECT_NEAR(blob0.radius_y, 1.45f * 30, 1e-4);
  EXPECT_NEAR(blob0.stops[0].color.a, 0.5f + 0.22f * E, 1e-5);
  // The veil comes last, inside the layer.
  expect_color(fills.back().color, 0.02f, 0.02f, 0.04f, 0.26f);
  EXPECT_EQ(fills.back().layer_depth, 1);
}

TEST_F(GlowTest, QuietAudioHalvesTheOscillation) {
  state.audio_level = 0.02f;
  state.beat_timer = 1.2f;
  ASSERT_TRUE(draw_lyrics_glow(state, canvas, outline, g, 1.0f, "", ""));
  const auto fills = canvas.ops_of(OpKind::FillPath);
  const auto& blob0 = radial(fills.at(0));
  EXPECT_NEAR(blob0.radius_x, 132 * (0.42f + 0.1f * 0.34f), 1e-3);
}

TEST_F(GlowTest, BeatRippleAndItsRing) {
  state.beat_timer = 0.1f;  // t < 0.14: ripple without ring
  ASSERT_TRUE(draw_lyrics_glow(state, canvas, outline, g, 1.0f, "", ""));
  EXPECT_EQ(gradient_fills(), 4);
  EXPECT_EQ(canvas.count(OpKind::StrokeEllipse), 0);
  // Drops the first frame's ops, so the counts below belong to the second draw.
  canvas.reset();
  state.beat_timer = 0.575f;  // t = 0.5
  state.beat_x = 0.25f;
  ASSERT_TRUE(draw_lyrics_glow(state, canvas, outline, g, 1.0f, "", ""));
  EXPECT_EQ(gradient_fills(), 4);
  const auto rings = canvas.ops_of(OpKind::StrokeEllipse);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_NEAR(rings[0].center.x, 214 + 0.25f * 132, 1e-4);
  EXPECT_EQ(rings[0].stroke_width, 1.2f);
  // The ring starts at t = 0.14 and fades over the remaining 0.86: v is about 0.581 here and the
  // alpha about 0.054.
  const float v = 1 - (0.5f - 0.14f) / 0.86f;
  expect_color(rings[0].color, 0.9f, 0.96f, 1.0f, std::pow(v, 1.5f) * 0.55f * 0.22f);
}

// The second of the three gradients fails. The others and the veil must still be drawn, and the
// call reports success.
TEST_F(GlowTest, GradientFailureSkipsOnlyThatBlob) {
  state.beat_timer = 1.2f;
  canvas.inject_failure(gfx::FailPoint::Gradient, 2);
  ASSERT_TRUE(draw_lyrics_glow(state, canvas, outline, g, 1.0f, "", ""));
  EXPECT_EQ(gradient_fills(), 2);
  EXPECT_EQ(canvas.count(OpKind::FillPath), 3);  // and the veil
}

// A missing veil brush is an error, unlike a missing gradient. The layer is already pushed by
// then, so it has to be popped on the way out or later drawing would stay clipped.
TEST_F(GlowTest, SolidFailureEndsTheFrameWithTheLayerUnwound) {
  state.beat_timer = 1.2f;
  canvas.inject_failure(gfx::FailPoint::SolidBrush);
  EXPECT_FALSE(draw_lyrics_glow(state, canvas, outline, g, 1.0f, "", ""));
  EXPECT_EQ(canvas.layer_depth(), 0);
  // Here the push itself fails, so there must be no pop to match it.
  canvas.inject_failure(gfx::FailPoint::Layer);
  EXPECT_FALSE(draw_lyrics_glow(state, canvas, outline, g, 1.0f, "", ""));
  EXPECT_EQ(canvas.layer_depth(), 0);
}

// The gradient follows the popup box passed in, while the fill uses the fixture's outline. Its
// centre is 4 below the bottom edge, 54 + 4 = 58, and the vertical radius of 62.1 carries it just
// past the top.
TEST_F(GlowTest, PrayerGlowRisesFromTheBottom) {
  const NotchGeometry popup{138, 0, 422, 54, 0, 16, 10};
  ASSERT_TRUE(draw_prayer_glow(canvas, outline, popup, 0, 0.5f));
  const auto fills = canvas.ops_of(OpKind::FillPath);
  const auto& r = radial(fills.at(0));
  EXPECT_EQ(r.center, (gfx::Point{280, 58}));
  EXPECT_FLOAT_EQ(r.radius_x, 0.62f * 284);
  EXPECT_FLOAT_EQ(r.radius_y, 1.15f * 54);
  // phase 0: s = 0.5
  expect_color(r.stops[0].color, 0.2f, 0.85f, 0.62f, (0.42f + 0.07f) * 0.5f);
  expect_color(r.stops[2].color, 0.1f, 0.12f, 0.3f, 0.06f);
  canvas.inject_failure(gfx::FailPoint::Gradient);
  EXPECT_TRUE(draw_prayer_glow(canvas, outline, popup, 0, 0.5f));  // skipped, not failed
}

}  // namespace
}  // namespace qn::notch
