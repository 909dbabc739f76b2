// The Cairo canvas against pixel values, and the recording canvas's bookkeeping.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "gfx/canvas.h"
#include "gfx/recording_canvas.h"
#include "gfx/text.h"

namespace qn::gfx {
namespace {

// Checks rectangles, the Cairo canvas, the recording canvas, image decoding and text drawing,
// mostly by drawing something small and comparing single pixels with values worked out by hand.
// The Cairo fixture hands each test a frame that is already open and cleared to transparent, so
// the test draws, calls end_draw and samples the result. Pixels are sampled at their centres, so
// column 50 means x = 50.5, and many of the tolerances leave room for that half pixel. The
// recording canvas tests need no pixels and look at call counts and recorded operations instead.
struct Argb {
  int a, r, g, b;
};

// Splits one packed 32-bit pixel into channels, alpha in the top byte, and leaves the colour
// premultiplied. The stride counts pixels, not bytes. Nothing checks x and y, so they must lie
// inside the frame.
Argb pixel(const Canvas& c, int x, int y) {
  const FrameView f = c.frame();
  const std::uint32_t p = f.pixels[y * f.stride + x];
  return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
          static_cast<int>(p & 255)};
}

class CairoCanvasTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can use the canvas without
  // checking it. The frame is left open: each test must end it itself, and may begin another only
  // after that.
  void SetUp() override {
    auto c = create_cairo_canvas(100, 100);
    ASSERT_TRUE(c.has_value());
    canvas = std::move(*c);
    ASSERT_TRUE(canvas->begin_draw());
    canvas->clear({0, 0, 0, 0});
  }
  Brush solid(Color c) { return *canvas->create_solid_brush(c); }
  std::unique_ptr<Canvas> canvas;
};

TEST(Rect, EmptyIsNoAreaAndTheHoverTestIncludesTheEdges) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // Zero width, zero height and swapped edges all count as empty. The NaN row matters because
  // every ordered comparison with NaN is false: a test for left >= right alone would call that
  // rectangle non-empty.
  const struct {
    Rect r;
    bool empty;
  } areas[] = {{{0, 0, 0, 0}, true},           {{10, 10, 20, 10}, true},  {{10, 10, 10, 20}, true},
               {{20, 10, 10, 20}, true},       {{10, 10, 20, 20}, false}, {{nan, 10, 20, 20}, true},
               {{10, 10, 10.5f, 10.5f}, false}};
  for (const auto& a : areas) EXPECT_EQ(a.r.empty(), a.empty) << a.r.left << "," << a.r.top;

  const Rect r{10, 10, 20, 20};
  // All four edges are inclusive, so the corner (20, 20) counts as over. A NaN coordinate or an
  // absent pointer is never over.
  const struct {
    std::optional<Point> pointer;
    bool over;
  } pointers[] = {{Point{15, 15}, true},    {Point{10, 10}, true},     {Point{20, 20}, true},   {Point{20, 10}, true},
                  {Point{9.9f, 15}, false}, {Point{15, 20.1f}, false}, {Point{nan, 15}, false}, {std::nullopt, false}};
  for (const auto& p : pointers) {
    EXPECT_EQ(r.hovered_by(p.pointer), p.over)
        << (p.pointer ? p.pointer->x : -1) << "," << (p.pointer ? p.pointer->y : -1);
    if (p.pointer) EXPECT_EQ(r.hovered_by(p.pointer), r.contains(*p.pointer)) << "the hover test is the press test";
  }
  // A zeroed rectangle still holds its corner point: a press test that must skip it asks empty() first.
  EXPECT_TRUE(Rect{}.hovered_by(Point{0, 0}));
}

TEST_F(CairoCanvasTest, ColourIsUsedAsGivenSoAPremultipliedWhiteIsMultipliedAgain) {
  // A painter's white at alpha 0.5 arrives as (0.5, 0.5, 0.5, 0.5): on black it lands at 0.25,
  // on a transparent surface at premultiplied 0.25 with alpha 0.5.
  canvas->fill_rect({0, 0, 50, 100}, solid({0, 0, 0, 1}));
  // The brush multiplies 0.5 by its alpha 0.5, giving 0.25, or about 64 of 255. On the left half
  // alpha becomes 0.5 + 1 * (1 - 0.5) = 1, hence 255 there and 128 on the bare right half.
  canvas->fill_rect({0, 0, 100, 100}, solid({0.5f, 0.5f, 0.5f, 0.5f}));
  ASSERT_TRUE(canvas->end_draw());
  const Argb on_black = pixel(*canvas, 25, 50);
  EXPECT_EQ(on_black.a, 255);
  EXPECT_NEAR(on_black.r, 64, 1);
  const Argb alone = pixel(*canvas, 75, 50);
  EXPECT_NEAR(alone.a, 128, 1);
  EXPECT_NEAR(alone.r, 64, 1);
}

TEST_F(CairoCanvasTest, GradientStopsInterpolateInPremultipliedSpace) {
  LinearGradient g{{0, 0}, {100, 0}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 0, 0}}}};
  auto brush = canvas->create_linear_gradient(g);
  ASSERT_TRUE(brush);
  canvas->fill_rect({0, 0, 100, 100}, *brush);
  ASSERT_TRUE(canvas->end_draw());
  // Halfway: premultiplied (0.5, 0, 0, 0.5), where straight interpolation would give 0.25 red.
  const Argb mid = pixel(*canvas, 50, 50);
  // The sample sits at 50.5 of 100, so alpha is 0.495 * 255, about 126, which the tolerance of 3
  // around 128 admits.
  EXPECT_NEAR(mid.a, 128, 3);
  EXPECT_NEAR(mid.r, 128, 3);
  // Clamp: the ends hold beyond the line.
  EXPECT_NEAR(pixel(*canvas, 0, 50).r, 255, 3);
}

TEST_F(CairoCanvasTest, RadialGradientIsElliptical) {
  // The radii are 40 along x and 10 along y, so one distance in pixels gives different offsets.
  // Pixel (80, 50) is at 30.5 / 40 = 0.76 and still has alpha near 60, while (50, 62) is at 12.5 /
  // 10 = 1.25, past the last stop.
  RadialGradient g{{50, 50}, 40, 10, {{0, {1, 1, 1, 1}}, {1, {1, 1, 1, 0}}}};
  canvas->fill_rect({0, 0, 100, 100}, *canvas->create_radial_gradient(g));
  ASSERT_TRUE(canvas->end_draw());
  EXPECT_GT(pixel(*canvas, 80, 50).a, 50);   // inside along x (0.75 of the x radius)
  EXPECT_EQ(pixel(*canvas, 50, 62).a, 0);    // outside along y (past the y radius)
  EXPECT_GT(pixel(*canvas, 50, 50).a, 235);  // 0.05 of the y radius from the centre
}

TEST_F(CairoCanvasTest, RadialStopsInterpolateInPremultipliedSpaceAndClampOutside) {
  // The end stop is blue with zero alpha, which premultiplies to nothing. Interpolating straight
  // colours would leave about 0.51 * 0.49 * 255 = 64 of blue at the halfway sample.
  RadialGradient g{{50, 50}, 40, 40, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0}}}};
  // A path around the whole canvas sends the gradient through fill_path, where the test above uses
  // fill_rect.
  Path clip = *canvas->create_path();
  clip.begin_figure({0, 0});
  clip.line_to({100, 0});
  clip.line_to({100, 100});
  clip.line_to({0, 100});
  clip.end_figure(FigureEnd::Closed);
  canvas->fill_path(clip, *canvas->create_radial_gradient(g));
  ASSERT_TRUE(canvas->end_draw());
  const Argb half = pixel(*canvas, 70, 50);  // centre 70.5: 0.5125 of the radius
  EXPECT_NEAR(half.a, 124, 2);
  EXPECT_NEAR(half.r, 124, 2);
  EXPECT_EQ(half.b, 0);  // the transparent stop adds no blue in premultiplied space
  EXPECT_EQ(pixel(*canvas, 95, 50).a, 0);
}

TEST_F(CairoCanvasTest, EndpointArcsFollowSweepAndSize) {
  // Both sample rows are read in column 50, the middle of the chord: inside_y must be covered and
  // outside_y must stay empty.
  struct Case {
    Sweep sweep;
    ArcSize size;
    float radius;
    int inside_y, outside_y;
  };
  // From (10, 50) to (90, 50): clockwise on screen goes over the top (smaller y).
  const Case cases[] = {
      {Sweep::Clockwise, ArcSize::Small, 40, 20, 70},
      {Sweep::CounterClockwise, ArcSize::Small, 40, 80, 30},
      // Radius 50: the small clockwise arc bulges up 20 px; the large one swings 80 px up.
      {Sweep::Clockwise, ArcSize::Small, 50, 40, 25},
      {Sweep::Clockwise, ArcSize::Large, 50, 10, 60},
  };
  for (const auto& c : cases) {
    // All cases share the one open frame, so each must wipe the previous shape or its pixels would
    // spoil the outside check.
    canvas->clear({0, 0, 0, 0});
    Path p = *canvas->create_path();
    p.begin_figure({10, 50}, FigureBegin::Filled);
    // The chord is 80 long, so radius 40 gives a half circle with its top at y = 10. With radius
    // 50 the centre lies sqrt(50² - 40²) = 30 px from the chord: the small arc peaks at y = 30,
    // and the large one runs past the top of the canvas to y = -30.
    p.arc_to({90, 50}, c.radius, c.radius, 0, c.sweep, c.size);
    p.end_figure(FigureEnd::Closed);
    canvas->fill_path(p, solid({1, 1, 1, 1}));
    EXPECT_EQ(pixel(*canvas, 50, c.inside_y).a, 255) << c.radius << " " << static_cast<int>(c.size);
    EXPECT_EQ(pixel(*canvas, 50, c.outside_y).a, 0) << c.radius << " " << static_cast<int>(c.size);
  }
  ASSERT_TRUE(canvas->end_draw());
}

TEST_F(CairoCanvasTest, HollowFiguresAreNotFilledAndEvenOddLeavesHoles) {
  Path p = *canvas->create_path();
  p.begin_figure({0, 0}, FigureBegin::Hollow);
  p.line_to({100, 0});
  p.line_to({100, 20});
  p.end_figure(FigureEnd::Closed);
  canvas->fill_path(p, solid({1, 1, 1, 1}));
  // At x = 90 the triangle reaches down to y = 18, so this pixel is inside it and would be opaque
  // if the figure were filled.
  EXPECT_EQ(pixel(*canvas, 90, 5).a, 0);

  Path q = *canvas->create_path();
  EXPECT_EQ(q.fill_rule(), FillRule::EvenOdd);  // the default
  // The squares span 10 to 90 and 30 to 70. Pixel (20, 50) is in the outer one alone, while (50,
  // 50) is in both, an even count, and so is left empty.
  for (float inset : {10.0f, 30.0f}) {
    q.begin_figure({inset, inset});
    q.line_to({100 - inset, inset});
    q.line_to({100 - inset, 100 - inset});
    q.line_to({inset, 100 - inset});
    q.end_figure(FigureEnd::Closed);
  }
  canvas->fill_path(q, solid({1, 1, 1, 1}));
  EXPECT_EQ(pixel(*canvas, 20, 50).a, 255);
  EXPECT_EQ(pixel(*canvas, 50, 50).a, 0);
  q.set_fill_rule(FillRule::Winding);  // both squares run the same way round: no hole
  // This goes over the earlier fill without a clear. The centre was still transparent, so opacity
  // there can come only from the winding fill.
  canvas->fill_path(q, solid({1, 1, 1, 1}));
  ASSERT_TRUE(canvas->end_draw());
  EXPECT_EQ(pixel(*canvas, 50, 50).a, 255);
}

TEST_F(CairoCanvasTest, OpenHollowStrokeHasNoClosingEdgeAndFlatCaps) {
  Path p = *canvas->create_path();
  p.begin_figure({20, 10}, FigureBegin::Hollow);
  p.line_to({20, 80});
  p.line_to({80, 80});
  p.line_to({80, 10});
  p.end_figure(FigureEnd::Open);
  // Width 4 puts 2 px on each side of the line: the left leg covers x from 18 to 22, and a closing
  // edge would have covered y from 8 to 12.
  canvas->stroke_path(p, solid({1, 1, 1, 1}), 4);
  ASSERT_TRUE(canvas->end_draw());
  EXPECT_EQ(pixel(*canvas, 20, 50).a, 255);
  EXPECT_EQ(pixel(*canvas, 50, 10).a, 0);  // no top edge
  EXPECT_EQ(pixel(*canvas, 20, 7).a, 0);   // flat cap: nothing beyond the end point
}

TEST_F(CairoCanvasTest, LayerClipsToItsMaskAndAppliesOpacity) {
  Path mask = *canvas->create_path();
  mask.begin_figure({0, 0});
  mask.line_to({50, 0});
  mask.line_to({50, 100});
  mask.line_to({0, 100});
  mask.end_figure(FigureEnd::Closed);
  {
    // The inner block ends the layer before end_draw, which reports anything still pushed as an
    // error. The white fill covers the whole canvas, so the empty right half shows the mask at
    // work and the 128 on the left shows the opacity.
    ScopedLayer layer(*canvas, mask, {0, 0, 100, 100}, 0.5f);
    ASSERT_TRUE(layer.ok());
    canvas->fill_rect({0, 0, 100, 100}, solid({1, 1, 1, 1}));
  }
  ASSERT_TRUE(canvas->end_draw());
  EXPECT_NEAR(pixel(*canvas, 25, 50).a, 128, 1);
  EXPECT_EQ(pixel(*canvas, 75, 50).a, 0);
}

TEST_F(CairoCanvasTest, ClipsLeftPushedAreUnwoundAndReported) {
  // Left without a matching pop on purpose. end_draw must both report it and drop the clip, since
  // the canvas is used again below.
  canvas->push_clip({0, 0, 10, 10});
  auto r = canvas->end_draw();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::WrongState);
  // The next frame draws unclipped.
  ASSERT_TRUE(canvas->begin_draw());
  // The sampled centre lies far outside the 10 x 10 clip, so it turns opaque only if that clip is
  // really gone.
  canvas->fill_rect({0, 0, 100, 100}, solid({1, 1, 1, 1}));
  ASSERT_TRUE(canvas->end_draw());
  EXPECT_EQ(pixel(*canvas, 50, 50).a, 255);
}

TEST_F(CairoCanvasTest, BitmapIsStretchedBilinearWithPaddedEdges) {
  auto img = std::make_shared<Image>();
  img->width = 2;
  img->height = 1;
  img->pixels = {0xFF000000u, 0xFFFFFFFFu};  // black, white
  auto bmp = canvas->create_bitmap(img);
  ASSERT_TRUE(bmp);
  // Each source pixel is stretched to 50 columns, with centres at x = 25 and x = 75. Outside those
  // the edge colour holds; column 50 is (50.5 - 25) / 50 = 0.51 of the way to white, about 130.
  canvas->draw_bitmap(*bmp, {0, 0, 100, 100}, 1.0f);
  ASSERT_TRUE(canvas->end_draw());
  EXPECT_EQ(pixel(*canvas, 0, 50).a, 255);  // padded edge: opaque up to the border
  EXPECT_LT(pixel(*canvas, 5, 50).r, 10);
  EXPECT_GT(pixel(*canvas, 95, 50).r, 245);
  EXPECT_NEAR(pixel(*canvas, 50, 50).r, 128, 8);  // bilinear in between
}

TEST_F(CairoCanvasTest, PngPresenterWritesTheFrame) {
  canvas->fill_rect({0, 0, 100, 100}, solid({0, 0, 1, 1}));
  ASSERT_TRUE(canvas->end_draw());
  const std::string path = std::string(QN_BINARY_DIR) + "/gfx_presented.png";
  // A file left by an earlier run would let the open below succeed even if nothing had been
  // written now.
  std::remove(path.c_str());
  PngPresenter png(path);
  present(*canvas, png, 10, 20);
  EXPECT_EQ(png.frames(), 1);
  EXPECT_TRUE(png.last_result());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char magic[4] = {};
  EXPECT_EQ(std::fread(magic, 1, 4, f), 4u);
  std::fclose(f);
  EXPECT_EQ(magic[1], 'P');
  // A failed write must not count as a frame, and the failure stays readable through last_result.
  PngPresenter nowhere("/nonexistent-dir/x.png");
  present(*canvas, nowhere, 0, 0);
  EXPECT_EQ(nowhere.frames(), 0);
  EXPECT_FALSE(nowhere.last_result());
}

TEST(RecordingCanvas, InjectedFailuresHitTheNthCallOnly) {
  RecordingCanvas c;
  // Calls are counted from 1. The failing call counts too, which is why the total below is 3 and
  // the third call succeeds again.
  c.inject_failure(FailPoint::SolidBrush, 2);
  EXPECT_TRUE(c.create_solid_brush({1, 1, 1, 1}));
  auto second = c.create_solid_brush({1, 1, 1, 1});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, ErrorCode::Injected);
  EXPECT_TRUE(c.create_solid_brush({1, 1, 1, 1}));
  EXPECT_EQ(c.calls(FailPoint::SolidBrush), 3);
}

TEST(RecordingCanvas, RecordsOpsWithDepthsAndReportsUnbalancedFrames) {
  RecordingCanvas c;
  ASSERT_TRUE(c.begin_draw());
  auto b = *c.create_solid_brush({0.5f, 0.5f, 0.5f, 0.5f});
  c.push_clip({1, 2, 3, 4});
  // The ellipse lies wholly outside the clip {1, 2, 3, 4} and is still recorded: the recorder
  // notes the clip depth but discards nothing.
  c.fill_ellipse({10, 10}, 3, 4, b);
  EXPECT_FALSE(c.end_draw());  // clip left pushed
  const auto ellipses = c.ops_of(OpKind::FillEllipse);
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0].clip_depth, 1);
  EXPECT_EQ(ellipses[0].color, (Color{0.5f, 0.5f, 0.5f, 0.5f}));
  // Bounds are centre minus and plus the radii: 10 - 3 = 7, 10 - 4 = 6, 10 + 3 = 13, 10 + 4 = 14.
  EXPECT_EQ(ellipses[0].rect, (Rect{7, 6, 13, 14}));
}

TEST(ImageDecode, PngRoundTripIsPremultipliedAndSizeCapsAreEnforced) {
  auto c = *create_cairo_canvas(8, 4);
  ASSERT_TRUE(c->begin_draw());
  c->clear({0, 0, 0, 0});
  c->fill_rect({0, 0, 8, 4}, *c->create_solid_brush({1, 0, 0, 0.5f}));
  ASSERT_TRUE(c->end_draw());
  const std::string path = std::string(QN_BINARY_DIR) + "/gfx_roundtrip.png";
  ASSERT_TRUE(write_png(c->frame(), path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> bytes(1 << 16);
  // The buffer starts larger than this tiny picture needs and is cut to the bytes actually read,
  // so the decoder sees no trailing zeros.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);

  auto img = decode_image(bytes);
  ASSERT_TRUE(img) << to_string(img.error());
  EXPECT_EQ(img->width, 8);
  EXPECT_EQ(img->height, 4);
  const std::uint32_t p = img->pixels[0];
  EXPECT_NEAR(static_cast<int>(p >> 24), 128, 1);
  // PNG stores straight alpha, so red is 255 in the file. Only a decoder that multiplies it by
  // alpha again returns 128.
  EXPECT_NEAR(static_cast<int>((p >> 16) & 255), 128, 1);  // premultiplied red

  // The picture is 8 x 4, or 32 pixels. Here only the side limit is broken (8 > 7), and in the
  // next call only the area limit (32 > 31), so each cap is tested alone.
  auto side = decode_image(bytes, {.max_side = 7, .max_pixels = 1000});
  ASSERT_FALSE(side);
  EXPECT_EQ(side.error().code, ErrorCode::ImageTooLarge);
  auto area = decode_image(bytes, {.max_side = 4096, .max_pixels = 31});
  ASSERT_FALSE(area);
  EXPECT_EQ(area.error().code, ErrorCode::ImageTooLarge);

  // Twenty bytes keep the PNG signature but end inside the header chunk, so the data is
  // recognisable yet cannot be decoded.
  std::vector<std::uint8_t> garbage(bytes.begin(), bytes.begin() + 20);
  auto bad = decode_image(garbage);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::DecodeFailed);
}

}  // namespace
}  // namespace qn::gfx

namespace qn::gfx {
namespace {

// The horizontal centre of coverage in rows 0..h of a canvas.
double centroid_x(const Canvas& c) {
  const FrameView f = c.frame();
  double sum = 0, weight = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      // Weighting by alpha makes the result independent of the text colour. The 0.5 measures from
      // pixel centres: a lone opaque column 10 gives 10.5.
      const double a = static_cast<double>(f.pixels[y * f.stride + x] >> 24);
      sum += a * (x + 0.5);
      weight += a;
    }
  // A blank canvas has no centre. The -1 lies left of every real position, so the test below fails
  // if no text was drawn.
  return weight > 0 ? sum / weight : -1;
}

TEST(CairoText, DrawnAtQuarterPixelPositionsInTheBrushColour) {
  auto engine = *TextEngine::create(true);
  auto format = *engine->create_format("Geist Mono", FontCollection::Embedded, 14, 500);
  auto layout = *engine->create_layout("l1l", *format, 100, 20);
  auto canvas = *create_cairo_canvas(60, 30);
  // Each call draws a complete frame from a cleared canvas, so positions never mix. EXPECT is used
  // because the fatal ASSERT macros cannot appear in a lambda that returns a value.
  auto draw_at = [&](float x, Color colour) {
    EXPECT_TRUE(canvas->begin_draw());
    canvas->clear({0, 0, 0, 0});
    canvas->draw_text(layout, {x, 5}, *canvas->create_solid_brush(colour));
    EXPECT_TRUE(canvas->end_draw());
    return centroid_x(*canvas);
  };
  const double at10 = draw_at(10, {1, 0, 0, 1});
  EXPECT_GT(at10, 10);
  // The upper bound allows three glyphs of 0.6 em at size 14, 25.2 px in all, so the centre must
  // fall between 10 and 35.2.
  EXPECT_LT(at10, 10 + 3 * 0.6 * 14);
  // Text snapped to whole pixels would move by 0 or 1 here, far outside the tolerance of 0.06.
  EXPECT_NEAR(draw_at(10.25f, {1, 0, 0, 1}) - at10, 0.25, 0.06);
  EXPECT_NEAR(draw_at(10.5f, {1, 0, 0, 1}) - at10, 0.5, 0.06);
  EXPECT_NEAR(draw_at(13, {1, 0, 0, 1}) - at10, 3, 0.06);
  // The same text again, from the kept coverage, in another colour.
  draw_at(10, {0, 1, 0, 1});
  const FrameView f = canvas->frame();
  int green = 0, red = 0;
  for (int i = 0; i < f.height * f.stride; ++i) {
    green = std::max(green, static_cast<int>((f.pixels[i] >> 8) & 255));
    red = std::max(red, static_cast<int>((f.pixels[i] >> 16) & 255));
  }
  EXPECT_GT(green, 200);
  // Any red would mean that the colour of the earlier draws had been kept along with the glyph
  // shapes.
  EXPECT_EQ(red, 0);
}

}  // namespace
}  // namespace qn::gfx
