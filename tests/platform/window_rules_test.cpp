#include <gtest/gtest.h>

#include "platform/window_system.h"

namespace qn::platform {
namespace {

TEST(ChooseMonitor, PrimaryElseFirstElseScreen) {
  const ScreenRect screen{0, 0, 3840, 1080};
  const ScreenRect left{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080};
  struct Case {
    const char* name;
    std::vector<MonitorInfo> monitors;
    ScreenRect expected;
  };
  const Case cases[] = {
      {"primary second", {{left, false}, {right, true}}, right},
      {"primary first", {{left, true}, {right, false}}, left},
      {"no primary: the first", {{right, false}, {left, false}}, right},
      {"none: the screen", {}, screen},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_monitor(c.monitors, screen), c.expected) << c.name;
}

struct Canvas {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t{20} * 10, 0);
  void fill(int x0, int y0, int x1, int y1, uint32_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) px[size_t(y) * 20 + x] = v;
  }
  PixelFrame frame() const { return {px.data(), 16, 10, 20}; }  // the last 4 columns are padding
};

TEST(DrawnSpans, RunsOfDrawnPixelsMergedIntoBands) {
  Canvas c;
  c.fill(2, 0, 8, 3, 0xFF000000);   // a body...
  c.fill(4, 1, 6, 2, 0x00FFFFFF);   // ...with a hole whose colour bits are set but alpha is 0
  c.fill(0, 5, 16, 7, 0x01010101);  // a faint glow row, the whole width
  c.fill(16, 0, 20, 10, 0xFF000000);  // beyond the frame's width: not part of it
  std::vector<ScreenRect> spans;
  drawn_spans(c.frame(), spans);
  EXPECT_EQ(spans, (std::vector<ScreenRect>{{2, 0, 8, 1}, {2, 1, 4, 2}, {6, 1, 8, 2}, {2, 2, 8, 3}, {0, 5, 16, 7}}));

  // The same row again after an empty row starts a new band.
  Canvas gap;
  gap.fill(3, 0, 5, 1, 0xFF000000);
  gap.fill(3, 2, 5, 3, 0xFF000000);
  drawn_spans(gap.frame(), spans);
  EXPECT_EQ(spans, (std::vector<ScreenRect>{{3, 0, 5, 1}, {3, 2, 5, 3}}));
}

TEST(DrawnSpans, KeyFollowsTheDrawnAreaNotTheColours) {
  Canvas a;
  a.fill(2, 0, 8, 3, 0xFF000000);
  std::vector<ScreenRect> spans;
  const uint64_t key = drawn_spans(a.frame(), spans);

  Canvas recoloured = a;
  recoloured.fill(2, 0, 8, 3, 0x40102030);
  EXPECT_EQ(drawn_spans(recoloured.frame(), spans), key);

  Canvas grown = a;
  grown.fill(8, 2, 9, 3, 0xFF000000);
  EXPECT_NE(drawn_spans(grown.frame(), spans), key);
  Canvas moved;
  moved.fill(3, 0, 9, 3, 0xFF000000);
  EXPECT_NE(drawn_spans(moved.frame(), spans), key);
  Canvas empty;
  EXPECT_NE(drawn_spans(empty.frame(), spans), key);
  EXPECT_TRUE(spans.empty());
}

// The spans kept from damaged rows alone are those of the whole frame; a change that keeps every
// row's runs rebuilds nothing, and whatever the damage leaves out is not looked at.
TEST(DrawnShape, FollowsTheDamagedRowsAndRebuildsOnlyWhenTheirRunsChange) {
  DrawnShape shape;
  Canvas c;
  c.fill(2, 0, 8, 3, 0xFF000000);
  EXPECT_TRUE(shape.update(c.frame())) << "the first frame";
  const auto whole = [](const Canvas& canvas) {
    std::vector<ScreenRect> spans;
    drawn_spans(canvas.frame(), spans);
    return spans;
  };
  struct Case {
    const char* name;
    ScreenRect change;  // filled with `value`
    uint32_t value;
    std::vector<ScreenRect> damage;
    bool rebuilt;
  };
  const Case cases[] = {
      {"recoloured", {2, 0, 8, 3}, 0x40102030, {{2, 0, 8, 3}}, false},
      {"grown by a pixel", {8, 2, 9, 3}, 0xFF000000, {{8, 2, 9, 3}}, true},
      {"a new band, damage given twice over", {0, 6, 3, 8}, 0x01000000, {{0, 5, 4, 8}, {1, 6, 2, 9}}, true},
      {"hole in a band", {1, 7, 2, 8}, 0, {{1, 7, 2, 8}}, true},
      {"drawn beyond the frame's width", {16, 0, 20, 10}, 0xFF000000, {{16, 0, 20, 10}}, false},
      {"nothing damaged", {0, 0, 0, 0}, 0, {}, false},
  };
  for (const Case& k : cases) {
    c.fill(k.change.left, k.change.top, k.change.right, k.change.bottom, k.value);
    PixelFrame f = c.frame();
    f.damage = std::span<const ScreenRect>(k.damage);
    EXPECT_EQ(shape.update(f), k.rebuilt) << k.name;
    EXPECT_EQ(shape.spans(), whole(c)) << k.name;
  }
  // A change the damage does not cover is not seen, until a frame without damage (or after
  // forget) is looked at whole.
  Canvas unseen = c;
  unseen.fill(10, 9, 12, 10, 0xFF000000);
  PixelFrame f = unseen.frame();
  const ScreenRect elsewhere[] = {{0, 0, 16, 1}};
  f.damage = std::span<const ScreenRect>(elsewhere);
  EXPECT_FALSE(shape.update(f));
  EXPECT_EQ(shape.spans(), whole(c));
  shape.forget();
  EXPECT_TRUE(shape.update(f));
  EXPECT_EQ(shape.spans(), whole(unseen));
}

}  // namespace
}  // namespace qn::platform
