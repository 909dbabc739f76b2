// What changed between the frames handed to a presenter (FrameDamage), and the Cairo canvas's
// account of what it drew, which lets a clear to transparent touch only that.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/canvas.h"

namespace qn::gfx {
namespace {

// A 40 x 30 frame in a buffer 44 pixels wide (the last 4 columns are padding).
struct Frame {
  static constexpr int W = 40, H = 30, STRIDE = 44;
  std::vector<std::uint32_t> px = std::vector<std::uint32_t>(size_t{STRIDE} * H, 0);
  void fill(int x0, int y0, int x1, int y1, std::uint32_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) px[size_t(y) * STRIDE + x] = v;
  }
  FrameView view() const { return {px.data(), W, H, STRIDE}; }
};

std::vector<PixelRect> rects(std::span<const PixelRect> r) { return {r.begin(), r.end()}; }

TEST(FrameDamage, TheFirstFrameIsWholeThenOnlyWhatChangedInBandsOfRows) {
  FrameDamage damage;
  Frame f;
  f.fill(5, 0, 30, 6, 0xFF000000);
  f.fill(0, 0, 40, 30, 0xFF000000);  // the padding stays 0, it is no part of the frame
  for (int y = 0; y < Frame::H; ++y)
    for (int x = Frame::W; x < Frame::STRIDE; ++x) f.px[size_t(y) * Frame::STRIDE + x] = 0x12345678;
  EXPECT_EQ(rects(damage.update(f.view())), (std::vector<PixelRect>{{0, 0, 40, 30}}));
  EXPECT_TRUE(damage.update(f.view()).empty()) << "the same frame again";

  struct Case {
    const char* name;
    std::vector<PixelRect> changes;  // each filled with a new colour
    std::vector<PixelRect> expected;
  };
  const Case cases[] = {
      {"one pixel", {{7, 3, 8, 4}}, {{7, 3, 8, 4}}},
      {"two spots in one row: the columns between them too", {{2, 5, 3, 6}, {30, 5, 31, 6}}, {{2, 5, 31, 6}}},
      {"rows less than four apart: one rectangle", {{10, 1, 12, 2}, {20, 4, 22, 5}}, {{10, 1, 22, 5}}},
      {"rows four apart: two", {{10, 1, 12, 2}, {20, 6, 22, 7}}, {{10, 1, 12, 2}, {20, 6, 22, 7}}},
      {"the last column and the last row", {{39, 29, 40, 30}}, {{39, 29, 40, 30}}},
  };
  std::uint32_t colour = 0xFF000001;
  for (const Case& c : cases) {
    for (const PixelRect& r : c.changes) f.fill(r.left, r.top, r.right, r.bottom, colour);
    ++colour;
    EXPECT_EQ(rects(damage.update(f.view())), c.expected) << c.name;
    EXPECT_TRUE(damage.update(f.view()).empty()) << c.name << ": taken in";
  }
}

TEST(FrameDamage, AtMostEightRectanglesTheLastTakesInTheRest) {
  FrameDamage damage;
  std::vector<std::uint32_t> px(size_t{20} * 60, 0);
  const FrameView view{px.data(), 20, 60, 20};
  (void)damage.update(view);
  // Eleven changed rows, each five rows below the one before: eleven bands.
  for (int band = 0; band < 11; ++band) px[size_t(band * 5) * 20 + size_t(band)] = 0xFF00FF00;
  const auto r = rects(damage.update(view));
  ASSERT_EQ(r.size(), FrameDamage::MAX_RECTS);
  for (int band = 0; band < 7; ++band) EXPECT_EQ(r[size_t(band)], (PixelRect{band, band * 5, band + 1, band * 5 + 1}));
  EXPECT_EQ(r.back(), (PixelRect{7, 35, 11, 51})) << "the eighth reaches to the last change";
}

TEST(FrameDamage, ASizeChangeOrForgetDamagesEverythingAndNoPixelsDamageNothing) {
  FrameDamage damage;
  Frame f;
  (void)damage.update(f.view());
  damage.forget();
  EXPECT_EQ(rects(damage.update(f.view())), (std::vector<PixelRect>{{0, 0, 40, 30}}));
  EXPECT_EQ(rects(damage.update({f.px.data(), 20, 30, Frame::STRIDE})), (std::vector<PixelRect>{{0, 0, 20, 30}}));
  EXPECT_TRUE(damage.update({nullptr, 40, 30, 40}).empty());
  EXPECT_EQ(rects(damage.update(f.view())), (std::vector<PixelRect>{{0, 0, 40, 30}})) << "no pixels: nothing known";
}

// What the frames say they drew narrows the comparison, and gives what a full comparison gives:
// the old frame's drawing is found where it went away, the new one's where it came.
TEST(FrameDamage, WhatTheFramesDrewIsAllThatIsCompared) {
  FrameDamage full, narrowed;
  Frame f;
  f.fill(10, 10, 20, 15, 0xFF101010);
  FrameView v = f.view();
  v.drawn = PixelRect{10, 10, 20, 15};
  (void)full.update(f.view());
  (void)narrowed.update(v);
  Frame g;
  g.fill(25, 2, 30, 4, 0xFF202020);
  FrameView w = g.view();
  w.drawn = PixelRect{25, 2, 30, 4};
  const auto expected = rects(full.update(g.view()));
  EXPECT_EQ(expected, (std::vector<PixelRect>{{25, 2, 30, 4}, {10, 10, 20, 15}}));
  EXPECT_EQ(rects(narrowed.update(w)), expected);
  // A frame that does not tell: everything is compared again.
  g.fill(0, 29, 1, 30, 0xFF000000);
  EXPECT_EQ(rects(narrowed.update(g.view())), (std::vector<PixelRect>{{0, 29, 1, 30}}));
}

// The Cairo canvas: frames drawn one after another on one canvas (each cleared to transparent
// first, so only what the last one drew is cleared) are pixel for pixel the frames drawn each on a
// fresh canvas, and every drawn pixel lies in what the frame says it drew.
TEST(CairoCanvasDrawn, ClearingWhatWasDrawnGivesTheSamePixelsAsAFreshCanvas) {
  auto kept = create_cairo_canvas(120, 80);
  ASSERT_TRUE(kept);
  const auto draw = [](Canvas& c, int i) -> Status {
    QN_TRY(c.begin_draw());
    c.clear({0, 0, 0, 0});
    auto brush = c.create_solid_brush({0.2f, 0.4f, 0.6f, 0.8f});
    if (!brush) return std::unexpected(brush.error());
    auto path = c.create_path();
    if (!path) return std::unexpected(path.error());
    const float x = 5.0f + 9.3f * static_cast<float>(i % 7), y = 3.0f + 6.7f * static_cast<float>(i % 5);
    if (i % 4 >= 2) {
      // An opaque body first, as the notch draws its outline; the rest goes over it and beside it.
      auto body = c.create_solid_brush({0, 0, 0, 1});
      if (!body) return std::unexpected(body.error());
      c.fill_rounded_rect({x + 10.5f, y + 0.25f, x + 70.5f, y + 21.75f}, 8, 8, *body);
    }
    path->begin_figure({x, y});
    path->cubic_to({x + 30, y - 10}, {x + 40, y + 30}, {x + 12, y + 25});
    path->arc_to({x, y}, 9, 9, 0, Sweep::Clockwise, ArcSize::Large);
    path->end_figure(FigureEnd::Closed);
    if (i % 3 == 0) c.fill_path(*path, *brush);
    if (i % 3 == 1) c.stroke_path(*path, *brush, 1.5f + static_cast<float>(i % 4));
    if (i % 3 == 2) c.fill_ellipse({x + 20, y + 10}, 14.5f, 6.25f, *brush);
    c.draw_line({x, y + 40}, {x + 60, y + 35}, *brush, 2);
    auto glow = c.create_radial_gradient({{x + 30, y + 20}, 25, 12, {{0, {1, 0, 0, 0.6f}}, {1, {0, 0, 0, 0}}}});
    if (!glow) return std::unexpected(glow.error());
    if (i % 2 == 0) c.fill_rounded_rect({x + 5, y + 5, x + 50, y + 30}, 6, 6, *glow);
    {
      ScopedLayer layer(c, *path, {x - 5, y - 5, x + 60, y + 50}, i % 2 == 0 ? 1.0f : 0.5f);
      QN_TRY(layer.status());
      c.fill_rect({0, 0, 120, 80}, *brush);
    }
    return c.end_draw();
  };
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(draw(**kept, i)) << i;
    auto fresh = create_cairo_canvas(120, 80);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(draw(**fresh, i)) << i;
    const FrameView a = (*kept)->frame(), b = (*fresh)->frame();
    ASSERT_TRUE(a.drawn.has_value());
    int differ = 0, outside = 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 120; ++x) {
        const std::uint32_t p = a.pixels[y * a.stride + x];
        differ += p != b.pixels[y * b.stride + x] ? 1 : 0;
        const bool in = x >= a.drawn->left && x < a.drawn->right && y >= a.drawn->top && y < a.drawn->bottom;
        outside += p != 0 && !in ? 1 : 0;
      }
    }
    EXPECT_EQ(differ, 0) << "frame " << i;
    EXPECT_EQ(outside, 0) << "frame " << i;
  }
  // A clear to a colour draws everywhere.
  ASSERT_TRUE((*kept)->begin_draw());
  (*kept)->clear({0, 0, 0, 1});
  ASSERT_TRUE((*kept)->end_draw());
  EXPECT_EQ((*kept)->frame().drawn, (PixelRect{0, 0, 120, 80}));
  ASSERT_TRUE((*kept)->begin_draw());
  (*kept)->clear({0, 0, 0, 0});
  ASSERT_TRUE((*kept)->end_draw());
  EXPECT_EQ((*kept)->frame().drawn, PixelRect{});
  EXPECT_EQ((*kept)->frame().pixels[40 * (*kept)->frame().stride + 60], 0u);
}

}  // namespace
}  // namespace qn::gfx
