/*
 * Checks how spring values and configuration become the notch's box and radii, and how that box
 * becomes an outline path. The first half feeds hand-set springs through notch_geometry and
 * compares seven numbers per case. The second half skips the springs: it passes literal boxes to
 * the outline builders on a recording canvas and compares the path segments they leave. Nothing is
 * rendered or animated, so each expectation can be worked out on paper. Coordinates grow to the
 * right and downwards, with the screen's top edge at y = 0.
 */
#include "notch/geometry.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "app/config.h"
#include "gfx/recording_canvas.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

using gfx::PathSegment;
using Kind = gfx::PathSegment::Kind;

// The defaults describe a notch at rest. Cases name just the springs they move, and designated
// initializers must follow this declaration order, so a reordered field breaks the tables below.
struct Springs {
  float expand = 0, peek = 0, hud = 0, extra = 0, width = 132;
};

// The expected box lists left, top, right, bottom, then the top, bottom and flare radius. The name
// serves as the trace text when a row fails.
struct GeometryCase {
  const char* name;
  app::NotchMode mode;
  Springs springs;
  bool prayer_popup;
  NotchGeometry expected;
};

// Writes the spring values straight into a fresh state, with no animation steps, so a case can
// hold any moment of a transition, even values outside 0 to 1. A popup event is set even when the
// hud spring is 0; that spring decides whether it affects the box.
NotchGeometry geometry_for(const app::AppConfig& config, const Springs& sp, bool prayer_popup,
                           bool lyrics_pinned = false) {
  NotchState s;
  s.expand_spring.value = sp.expand;
  s.peek_spring.value = sp.peek;
  s.hud_spring.value = sp.hud;
  s.extra_height_spring.value = sp.extra;
  s.width_spring.value = sp.width;
  s.lyrics_pinned = lyrics_pinned;
  if (prayer_popup) s.shown_hud = HudPrayer{"Maghrib", "18:05"};
  else s.shown_hud = HudCapsLock{true};
  return notch_geometry(s, config);
}

// Uses EXPECT rather than ASSERT, so one wrong edge does not hide the other six values. The
// tolerance absorbs float rounding in the mixes.
void expect_geometry(const NotchGeometry& got, const NotchGeometry& want) {
  EXPECT_NEAR(got.left, want.left, 1e-4);
  EXPECT_NEAR(got.top, want.top, 1e-4);
  EXPECT_NEAR(got.right, want.right, 1e-4);
  EXPECT_NEAR(got.bottom, want.bottom, 1e-4);
  EXPECT_NEAR(got.top_radius, want.top_radius, 1e-4);
  EXPECT_NEAR(got.bottom_radius, want.bottom_radius, 1e-4);
  EXPECT_NEAR(got.flare_radius, want.flare_radius, 1e-4);
}

TEST(GeometryTest, Table) {
  using app::NotchMode;
  // Boxes are centred on x = 280: a width of 132 gives 214 to 346. At peek 0.49 the width is 132 -
  // 0.49 * 78 = 93.78 and the height 30 - 0.49 * 24 = 18.24. The top slides from 8 to 8 * 0.51 =
  // 4.08, and the radius goes from half the height, 9.12, towards 3: 9.12 - 0.49 * 6.12 = 6.1212.
  // At 0.5 the top corners turn square and a flare appears. In "popup over peek" the flare stays
  // at the peeking 4 although the popup sets the size.
  const GeometryCase cases[] = {
      {"classic at rest", NotchMode::Classic, {}, false, {214, 0, 346, 30, 0, 12, 10}},
      {"classic expanded", NotchMode::Classic, {.expand = 1}, false, {68, 0, 492, 172, 0, 22, 14}},
      {"floating expanded", NotchMode::Floating, {.expand = 1}, false, {68, 8, 492, 180, 22, 22, 0}},
      {"extra height cut at 72", NotchMode::Classic, {.expand = 1, .extra = 100}, false, {68, 0, 492, 244, 0, 22, 14}},
      {"extra height 40", NotchMode::Classic, {.expand = 1, .extra = 40}, false, {68, 0, 492, 212, 0, 22, 14}},
      {"negative extra height", NotchMode::Classic, {.expand = 1, .extra = -30}, false, {68, 0, 492, 172, 0, 22, 14}},
      {"floating pill at rest", NotchMode::Floating, {}, false, {214, 8, 346, 38, 15, 15, 0}},
      // v = 0.5: a flared tab already; height mix(30, 6, .5) = 18, width mix(132, 54, .5) = 93.
      {"floating peek 0.5", NotchMode::Floating, {.peek = 0.5f}, false, {233.5f, 4, 326.5f, 22, 0, 6, 7}},
      {"floating peek 0.49 still a pill", NotchMode::Floating, {.peek = 0.49f}, false,
       {233.11f, 4.08f, 326.89f, 22.32f, 6.1212f, 6.1212f, 0}},
      {"floating peek 1", NotchMode::Floating, {.peek = 1}, false, {253, 0, 307, 6, 0, 3, 4}},
      {"classic peek 1", NotchMode::Classic, {.peek = 1}, false, {253, 0, 307, 6, 0, 3.5f, 4}},
      {"popup", NotchMode::Classic, {.hud = 1}, false, {152, 0, 408, 38, 0, 16, 10}},
      {"prayer popup", NotchMode::Classic, {.hud = 1}, true, {138, 0, 422, 54, 0, 16, 10}},
      {"floating popup is a pill", NotchMode::Floating, {.hud = 1}, false, {152, 8, 408, 46, 19, 19, 0}},
      // Expansion wins over a popup, a popup over peeking.
      {"expanded over popup", NotchMode::Classic, {.expand = 1, .hud = 1}, true, {68, 0, 492, 172, 0, 22, 14}},
      {"popup over peek", NotchMode::Classic, {.peek = 1, .hud = 1}, false, {152, 0, 408, 38, 0, 16, 4}},
      {"content wider than configured", NotchMode::Classic, {.width = 200}, false, {180, 0, 380, 30, 0, 12, 10}},
      {"springs out of range are clamped", NotchMode::Classic, {.expand = 1.3f, .peek = -0.2f}, false,
       {68, 0, 492, 172, 0, 22, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::AppConfig config;
    config.mode = c.mode;
    expect_geometry(geometry_for(config, c.springs, c.prayer_popup), c.expected);
  }
}

// The minimal notch is 10 narrower: 132 becomes 122, or 219 to 341. Pinned lyrics cancel that. A
// width of 90 would leave 80, so the floor of 88 applies and gives 236 to 324.
TEST(GeometryTest, MinimalNotchUnlessLyricsPinned) {
  app::AppConfig config;
  config.minimal_notch = true;
  expect_geometry(geometry_for(config, {}, false), {219, 0, 341, 30, 0, 12, 10});
  expect_geometry(geometry_for(config, {}, false, /*lyrics_pinned=*/true), {214, 0, 346, 30, 0, 12, 10});
  expect_geometry(geometry_for(config, {.width = 90}, false), {236, 0, 324, 30, 0, 12, 10});  // at least 88
}

// NaN compares false with every number, so the result of a plain maximum would depend on argument
// order. A NaN that leaked into the box would fail here too, since EXPECT_NEAR rejects it.
TEST(GeometryTest, NaNWidthTakesTheSpring) {
  app::AppConfig config;
  config.width = std::numeric_limits<float>::quiet_NaN();
  expect_geometry(geometry_for(config, {.width = 140}, false), {210, 0, 350, 30, 0, 12, 10});
}

// --- outlines ------------------------------------------------------------------------------------

struct Seg {
  Kind kind;
  // The control points matter for cubics alone; lines and arcs leave them at zero and they are not
  // compared.
  gfx::Point p, c1{}, c2{};
};

// Compares the segments between Begin and End; callers check those two themselves, and arc radii
// as well. The size assertion comes first because the loop indexes got by want's length. It leaves
// this helper but not the calling test.
void expect_segments(const gfx::Path& path, const std::vector<Seg>& want) {
  const auto& got = path.segments();
  ASSERT_EQ(got.size(), want.size() + 2);  // plus Begin ... End
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const PathSegment& g = got[i + 1];
    EXPECT_EQ(g.kind, want[i].kind);
    EXPECT_NEAR(g.p.x, want[i].p.x, 1e-4);
    EXPECT_NEAR(g.p.y, want[i].p.y, 1e-4);
    if (want[i].kind == Kind::Cubic) {
      EXPECT_NEAR(g.c1.x, want[i].c1.x, 1e-4);
      EXPECT_NEAR(g.c1.y, want[i].c1.y, 1e-4);
      EXPECT_NEAR(g.c2.x, want[i].c2.x, 1e-4);
      EXPECT_NEAR(g.c2.y, want[i].c2.y, 1e-4);
    }
  }
}

// Each control point lies 0.82 of the way to its corner. For the bottom left curve, from (214, 12)
// to (232, 30), 18 * 0.82 = 14.76 puts them at y = 26.76 and x = 217.24.
TEST(OutlineTest, FlaredAtRestDefaults) {
  gfx::RecordingCanvas canvas;
  const NotchGeometry g{214, 0, 346, 30, 0, 12, 10};
  auto path = build_flared_outline(g, canvas, true);
  ASSERT_TRUE(path);
  const auto& segs = path->segments();
  ASSERT_FALSE(segs.empty());
  EXPECT_EQ(segs.front().kind, Kind::Begin);
  EXPECT_EQ(segs.front().begin, gfx::FigureBegin::Filled);
  EXPECT_EQ(segs.front().p, (gfx::Point{204, 0}));  // the flare widens the top edge by 10
  EXPECT_EQ(segs.back().kind, Kind::End);
  EXPECT_EQ(segs.back().end, gfx::FigureEnd::Closed);
  // rx = ry = 18 (1.5 x 12): within half the width and the 20 pixels under the flare.
  expect_segments(*path, {
                             {Kind::Cubic, {214, 10}, {212.2f, 0}, {214, 1.8f}},
                             {Kind::Line, {214, 12}},
                             {Kind::Cubic, {232, 30}, {214, 26.76f}, {217.24f, 30}},
                             {Kind::Line, {328, 30}},
                             {Kind::Cubic, {346, 12}, {342.76f, 30}, {346, 26.76f}},
                             {Kind::Line, {346, 10}},
                             {Kind::Cubic, {356, 0}, {346, 1.8f}, {347.8f, 0}},
                         });
}

// The last argument picks both ends of the figure. Closing it would add the line from (356, 0)
// back to (204, 0).
TEST(OutlineTest, HollowFlaredIsOpenSoTheBorderHasNoTopEdge) {
  gfx::RecordingCanvas canvas;
  auto path = build_flared_outline({214, 0, 346, 30, 0, 12, 10}, canvas, false);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->segments().front().begin, gfx::FigureBegin::Hollow);
  EXPECT_EQ(path->segments().back().end, gfx::FigureEnd::Open);
}

// With no height the nominal radii have no room, so they must shrink to nothing instead of bending
// the outline outside the box. The result is still a valid path, not an error.
TEST(OutlineTest, ZeroHeightGivesLinesOnly) {
  gfx::RecordingCanvas canvas;
  for (bool flared : {true, false}) {
    auto path = flared ? build_flared_outline({214, 0, 346, 0, 0, 12, 10}, canvas, true)
                       : build_plain_outline({214, 0, 346, 0, 12, 12, 0}, canvas, true);
    ASSERT_TRUE(path);
    for (const auto& s : path->segments()) {
      EXPECT_NE(s.kind, Kind::Cubic);
      EXPECT_NE(s.kind, Kind::Arc);
    }
  }
}

// The radius is half the height of 30, so each side line has zero length, as at (346, 23). The
// builder still emits it, which keeps eight segments here.
TEST(OutlineTest, PlainPillArcs) {
  gfx::RecordingCanvas canvas;
  auto path = build_plain_outline({214, 8, 346, 38, 15, 15, 0}, canvas, true);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->segments().front().p, (gfx::Point{229, 8}));
  expect_segments(*path, {
                             {Kind::Line, {331, 8}},
                             {Kind::Arc, {346, 23}},
                             {Kind::Line, {346, 23}},
                             {Kind::Arc, {331, 38}},
                             {Kind::Line, {229, 38}},
                             {Kind::Arc, {214, 23}},
                             {Kind::Line, {214, 23}},
                             {Kind::Arc, {229, 8}},
                         });
  // The segment comparison above ignores these arc fields, and a wrong sweep or size would bend
  // the corner inwards with the same end points.
  for (const auto& s : path->segments()) {
    if (s.kind != Kind::Arc) continue;
    EXPECT_EQ(s.radius_x, 15);
    EXPECT_EQ(s.radius_y, 15);
    EXPECT_EQ(s.sweep, gfx::Sweep::Clockwise);
    EXPECT_EQ(s.arc_size, gfx::ArcSize::Small);
  }
  EXPECT_EQ(path->segments().back().end, gfx::FigureEnd::Closed);
  // Unlike the flared shape, a hollow plain outline keeps its top edge.
  auto hollow = build_plain_outline({214, 8, 346, 38, 15, 15, 0}, canvas, false);
  ASSERT_TRUE(hollow);
  EXPECT_EQ(hollow->segments().front().begin, gfx::FigureBegin::Hollow);
  EXPECT_EQ(hollow->segments().back().end, gfx::FigureEnd::Closed);  // always closed
}

// Radii of 0.5 and 0.4 are too small for arcs. The corner segments drop out, leaving four lines,
// and each line's start bridges the corner: (199.5, 0) runs directly to (200, 39.6).
TEST(OutlineTest, SmallRadiiGiveStraightCorners) {
  gfx::RecordingCanvas canvas;
  auto path = build_plain_outline({100, 0, 200, 40, 0.5f, 0.4f, 0}, canvas, true);
  ASSERT_TRUE(path);
  expect_segments(*path, {
                             {Kind::Line, {199.5f, 0}},
                             {Kind::Line, {200, 39.6f}},
                             {Kind::Line, {100.4f, 40}},
                             {Kind::Line, {100, 0.5f}},
                         });
}

// The flare radius selects the builder: 0.6 is flared, 0.5 is plain. The first segment after Begin
// tells them apart, a curve for the flare and a line for the plain top edge.
TEST(OutlineTest, ChoiceAndFailure) {
  gfx::RecordingCanvas canvas;
  auto flared = build_outline({214, 0, 346, 30, 0, 12, 0.6f}, canvas, true);
  ASSERT_TRUE(flared);
  EXPECT_EQ(flared->segments()[1].kind, Kind::Cubic);
  auto plain = build_outline({214, 0, 346, 30, 0, 12, 0.5f}, canvas, true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->segments()[1].kind, Kind::Line);
  // Armed after the two good outlines, since it would otherwise hit the first of them. The builder
  // must hand the canvas's own error on unchanged.
  canvas.inject_failure(gfx::FailPoint::Path);
  auto failed = build_outline({214, 0, 346, 30, 0, 12, 10}, canvas, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, gfx::ErrorCode::Injected);
}

}  // namespace
}  // namespace qn::notch
