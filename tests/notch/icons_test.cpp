/*
 * Checks the small icons and the page indicator by recording draw operations instead of comparing
 * pixels. Each test draws on a `RecordingCanvas`, picks the operations of one kind and compares
 * their coordinates, colours and widths with worked numbers. The indicator tests also check the
 * hit rectangles that drawing writes into `NotchState`, since they come from the same layout as
 * the dots and arrows. Injected canvas failures show that an error is returned and what is left
 * behind.
 */
#include "notch/icons.h"

#include <cmath>

#include <gtest/gtest.h>

#include "gfx/recording_canvas.h"
#include "notch/indicator.h"
#include "notch/state.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using testing::expect_color;
using testing::expect_rect;

class IconsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a canvas that never began drawing.
  void SetUp() override { ASSERT_TRUE(canvas.begin_draw()); }
  gfx::RecordingCanvas canvas;
};

TEST_F(IconsTest, ChevronPointsInItsDirection) {
  ASSERT_TRUE(draw_chevron(canvas, 100, 50, +1, 0.5f));
  const auto lines = canvas.ops_of(OpKind::DrawLine);
  ASSERT_EQ(lines.size(), 2u);
  // The arms reach 3.5 to either side of x and 4.5 above and below y: from (96.5, 45.5) to the tip
  // at (103.5, 50) and back to (96.5, 54.5). Multiples of 0.5 are exact in a float, so plain
  // equality works.
  EXPECT_EQ(lines[0].from, (gfx::Point{96.5f, 45.5f}));
  EXPECT_EQ(lines[0].to, (gfx::Point{103.5f, 50}));
  EXPECT_EQ(lines[1].from, (gfx::Point{103.5f, 50}));
  EXPECT_EQ(lines[1].to, (gfx::Point{96.5f, 54.5f}));
  EXPECT_EQ(lines[0].stroke_width, 1.6f);
  expect_color(lines[0].color, 0.8f, 0.8f, 0.84f, 0.5f);
  // Empties the recording, so that indexes and counts below refer to the second drawing alone.
  canvas.reset();
  ASSERT_TRUE(draw_chevron(canvas, 100, 50, -1, 3.0f));  // alpha clamped to 1
  const auto left = canvas.ops_of(OpKind::DrawLine);
  // Direction -1 mirrors the shape, which puts the tip at 100 - 3.5.
  EXPECT_EQ(left[0].to, (gfx::Point{96.5f, 50}));
  expect_color(left[0].color, 0.8f, 0.8f, 0.84f, 1.0f);
}

TEST_F(IconsTest, SpeakerMutedAddsTheStroke) {
  ASSERT_TRUE(draw_speaker_icon(canvas, 40, 20, false, 1));
  ASSERT_EQ(canvas.count(OpKind::FillRoundedRect), 1);
  expect_rect(canvas.ops_of(OpKind::FillRoundedRect)[0].rect, 34.5f, 17.5f, 38.5f, 22.5f);
  EXPECT_EQ(canvas.count(OpKind::DrawLine), 3);
  expect_color(canvas.ops_of(OpKind::FillRoundedRect)[0].color, 0.92f, 0.92f, 0.95f, 1);
  // Kept from before the reset as the reference for the muted drawing.
  const auto plain = canvas.ops_of(OpKind::DrawLine);
  canvas.reset();
  ASSERT_TRUE(draw_speaker_icon(canvas, 40, 20, true, 0.5f));
  const auto lines = canvas.ops_of(OpKind::DrawLine);
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 3; ++i) {  // body and cone are the same in both states
    EXPECT_EQ(lines[i].from, plain[i].from);
    EXPECT_EQ(lines[i].to, plain[i].to);
  }
  // The stroke runs diagonally through the centre (40, 20), 6 to each side on both axes, and comes
  // after the three shared lines.
  EXPECT_EQ(lines[3].from, (gfx::Point{34, 14}));
  EXPECT_EQ(lines[3].to, (gfx::Point{46, 26}));
  expect_color(lines[3].color, 0.95f, 0.38f, 0.38f, 0.5f);
}

TEST_F(IconsTest, BatteryColours) {
  struct Case {
    uint8_t percent;
    bool charging;
    float r, g, b;
  };
  // The rows sit on both sides of each limit: up to 15 is red, 16 to 30 amber, from 31 green.
  // Charging wins over the percent, so 5 % on the charger is green.
  const Case cases[] = {
      {30, false, 1.0f, 0.69f, 0.13f}, {31, false, 0.2f, 0.89f, 0.55f}, {15, false, 1.0f, 0.36f, 0.36f},
      {16, false, 1.0f, 0.69f, 0.13f}, {5, true, 0.2f, 0.89f, 0.55f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.percent));
    canvas.reset();
    ASSERT_TRUE(draw_battery_icon(canvas, 50, 50, 7.5f, c.percent, c.charging, 0.8f));
    const auto track = canvas.ops_of(OpKind::StrokeEllipse);
    ASSERT_EQ(track.size(), 1u);
    // The ring behind the arc has its own opacity of 0.16, scaled by the icon's: 0.16 * 0.8 =
    // 0.128.
    expect_color(track[0].color, 1, 1, 1, 0.16f * 0.8f);
    EXPECT_EQ(track[0].radius_x, 7.5f);
    EXPECT_EQ(track[0].stroke_width, 2);
    const auto arc = canvas.ops_of(OpKind::StrokePath);
    ASSERT_EQ(arc.size(), 1u);
    expect_color(arc[0].color, c.r, c.g, c.b, 0.8f);
  }
}

TEST_F(IconsTest, BatteryArcNeverClosed) {
  struct Case {
    uint8_t percent;
    float fraction;
    gfx::ArcSize size;
  };
  // The drawn share is held between 0.02 and 0.999. At 0 % a sliver remains, and at 100 % the end
  // stops short of the start, because an arc whose two ends coincide does not describe a circle.
  // Exactly half still counts as the small arc; 51 % needs the large one.
  const Case cases[] = {{0, 0.02f, gfx::ArcSize::Small}, {50, 0.5f, gfx::ArcSize::Small},
                        {51, 0.51f, gfx::ArcSize::Large}, {100, 0.999f, gfx::ArcSize::Large}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.percent));
    canvas.reset();
    ASSERT_TRUE(draw_battery_icon(canvas, 50, 50, 10, c.percent, false, 1));
    const auto strokes = canvas.ops_of(OpKind::StrokePath);
    const auto& segs = strokes.at(0).path->segments();
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].p, (gfx::Point{50, 40}));  // twelve o'clock
    EXPECT_EQ(segs[0].begin, gfx::FigureBegin::Hollow);
    // Angles start at three o'clock and grow clockwise as y points down, so a quarter turn is
    // taken off to begin at twelve. At 50 % theta is pi/2 and the arc ends at (50, 60), the lowest
    // point.
    const float theta = 2 * static_cast<float>(M_PI) * c.fraction - static_cast<float>(M_PI) / 2;
    EXPECT_NEAR(segs[1].p.x, 50 + 10 * std::cos(theta), 1e-4);
    EXPECT_NEAR(segs[1].p.y, 50 + 10 * std::sin(theta), 1e-4);
    EXPECT_EQ(segs[1].sweep, gfx::Sweep::Clockwise);
    EXPECT_EQ(segs[1].arc_size, c.size);
    EXPECT_EQ(segs[2].end, gfx::FigureEnd::Open);
    EXPECT_NE(segs[1].p, segs[0].p);
  }
}

TEST_F(IconsTest, FailuresReturnTheError) {
  canvas.inject_failure(gfx::FailPoint::Path);
  EXPECT_FALSE(draw_battery_icon(canvas, 50, 50, 10, 40, false, 1));
  canvas.inject_failure(gfx::FailPoint::SolidBrush);
  EXPECT_FALSE(draw_speaker_icon(canvas, 0, 0, true, 1));
  // The failed brush stops the icon before its first line.
  EXPECT_EQ(canvas.count(OpKind::DrawLine), 0);
}

// --- page indicator ------------------------------------------------------------------------------

class IndicatorTest : public IconsTest {
 protected:
  NotchState state;
  // The box runs from 68 to 492, so the row is centred on 280; its bottom at 172 puts the row's
  // centre line at 162.
  NotchGeometry g{68, 0, 492, 172, 0, 22, 14};
};

TEST_F(IndicatorTest, CurrentPageIsThePill) {
  ASSERT_TRUE(draw_page_dots({state.page_dot_hits, state.page_arrows}, canvas, g, 3, 1.0f, 0.8f));
  const auto dots = canvas.ops_of(OpKind::FillRoundedRect);
  ASSERT_EQ(dots.size(), 3u);
  // widths 5, 14, 5 and gaps 6: total 36, first dot at 280 - 18; row at bottom - 10.
  expect_rect(dots[0].rect, 262, 160, 267, 164);
  expect_rect(dots[1].rect, 273, 160, 287, 164);
  expect_rect(dots[2].rect, 293, 160, 298, 164);
  EXPECT_EQ(dots[1].radius_x, 2);
  expect_color(dots[0].color, 1, 1, 1, 0.25f * 0.8f);
  expect_color(dots[1].color, 1, 1, 1, 0.85f * 0.8f);
  ASSERT_EQ(state.page_dot_hits.size(), 3u);
  // The clickable area is the dot grown by 3 sideways and 6 up and down. 3 is half the gap of 6
  // between dots, so the area ends midway to the neighbour.
  expect_rect(state.page_dot_hits[1], 270, 154, 290, 170);
  // The arrow's centre lies 16 outside the row, at 262 - 16 = 246, and its area extends 10
  // sideways and 9 up and down from there.
  expect_rect(state.page_arrows.prev, 236, 153, 256, 171);
  expect_rect(state.page_arrows.next, 304, 153, 324, 171);
  const auto chevrons = canvas.ops_of(OpKind::DrawLine);
  ASSERT_EQ(chevrons.size(), 4u);
  // Each chevron is two lines, so index 0 starts the left arrow and index 2 the right one; the end
  // of the first line is the tip.
  EXPECT_EQ(chevrons[0].to, (gfx::Point{262 - 16 - 3.5f, 162}));  // left arrow tip
  EXPECT_EQ(chevrons[2].to, (gfx::Point{298 + 16 + 3.5f, 162}));  // right arrow tip
  expect_color(chevrons[0].color, 0.8f, 0.8f, 0.84f, 0.85f * 0.8f);
}

TEST_F(IndicatorTest, HalfwayKeepsTheRowWidth) {
  ASSERT_TRUE(draw_page_dots({state.page_dot_hits, state.page_arrows}, canvas, g, 3, 0.5f, 1));
  const auto dots = canvas.ops_of(OpKind::FillRoundedRect);
  // Position 0.5 lies midway between the first two pages, so each dot has half of the extra 9: 5 +
  // 4.5 = 9.5. With the third dot and two gaps that is 9.5 + 6 + 9.5 + 6 + 5 = 36, the same as at
  // rest, so the row does not change width during a page change.
  EXPECT_FLOAT_EQ(dots[0].rect.width(), 9.5f);
  EXPECT_FLOAT_EQ(dots[1].rect.width(), 9.5f);
  EXPECT_FLOAT_EQ(dots[2].rect.width(), 5);
  EXPECT_FLOAT_EQ(dots[2].rect.right - dots[0].rect.left, 36);
}

TEST_F(IndicatorTest, TwoPagesArrowHit) {
  state.page_dot_hits = {{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}};  // stale: emptied first
  ASSERT_TRUE(draw_page_dots({state.page_dot_hits, state.page_arrows}, canvas, g, 2, 0, 1));
  ASSERT_EQ(state.page_dot_hits.size(), 2u);
  const float first_left = canvas.ops_of(OpKind::FillRoundedRect)[0].rect.left;
  const float y = g.bottom - 10;
  // The two dots take 14 + 6 + 5 = 25, so the row starts at 267.5 and the arrow's area spans 241.5
  // to 261.5. Both edges belong to it; half a pixel further on either side does not.
  EXPECT_TRUE(state.page_arrows.prev.contains(first_left - 6, y));
  EXPECT_TRUE(state.page_arrows.prev.contains(first_left - 26, y));
  EXPECT_FALSE(state.page_arrows.prev.contains(first_left - 5.5f, y));
  EXPECT_FALSE(state.page_arrows.prev.contains(first_left - 26.5f, y));
}

TEST_F(IndicatorTest, FailureKeepsTheDotsSoFar) {
  canvas.inject_failure(gfx::FailPoint::SolidBrush, 2);
  EXPECT_FALSE(draw_page_dots({state.page_dot_hits, state.page_arrows}, canvas, g, 4, 0, 1));
  // The rectangle recorded before the error is not taken back, so after a failure the list can be
  // shorter than the number of pages.
  EXPECT_EQ(state.page_dot_hits.size(), 1u);
}

}  // namespace
}  // namespace qn::notch
