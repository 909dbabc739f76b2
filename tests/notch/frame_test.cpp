// paint_frame on the real Cairo surface (pixel checks where the design gives numbers, PNGs of the
// main states for a person to look at) and on the recording canvas (order, carousel, cover cache,
// failure path).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "gfx/canvas.h"
#include "gfx/recording_canvas.h"
#include "media/lyrics_cache.h"
#include "media/lyrics_worker.h"
#include "notch/frame.h"
#include "notch/geometry.h"
#include "notch/state.h"
#include "paint_fixture.h"

namespace qn::notch {
namespace {

using testing::PaintFixture;

struct Argb {
  int a, r, g, b;
};

Argb pixel(const gfx::Canvas& c, int x, int y) {
  const gfx::FrameView f = c.frame();
  const std::uint32_t p = f.pixels[y * f.stride + x];
  return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
          static_cast<int>(p & 255)};
}

void write_state_png(const gfx::Canvas& canvas, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(QN_BINARY_DIR) / "png";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(gfx::write_png(canvas.frame(), (dir / (name + ".png")).string()));
}

const app::PageKind TWO_PAGES[] = {app::PageKind::ClockCalendar, app::PageKind::Media};

class CairoFrame : public ::testing::Test {
 protected:
  PaintFixture f{gfx::cairo_canvas_factory()};
  gfx::Status paint(std::span<const app::PageKind> pages = {}) {
    return paint_frame(f.state, {f.config, f.now, f.power, f.media, 0, std::nullopt, pages});
  }
  const gfx::Canvas& canvas() const { return *f.state.surface.target; }
};

TEST_F(CairoFrame, DefaultClassicBodyIsOpaqueBlackInItsBoxAndTransparentOutside) {
  ASSERT_TRUE(paint());
  write_state_png(canvas(), "collapsed_clock");
  // Box (214, 0)-(346, 30), flares 10 deep along the top edge (204..356).
  for (auto [x, y] : {std::pair{230, 15}, {216, 11}, {344, 11}, {280, 1}, {250, 28}, {216, 2}}) {
    const Argb p = pixel(canvas(), x, y);
    EXPECT_EQ(p.a, 255) << x << "," << y;
    EXPECT_EQ(p.r + p.g + p.b, 0) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{280, 31}, {212, 15}, {348, 15}, {202, 0}, {358, 0}, {215, 29}, {0, 0}, {559, 263}})
    EXPECT_EQ(pixel(canvas(), x, y).a, 0) << x << "," << y;
  // The clock is drawn in the middle.
  int bright = 0;
  for (int x = 255; x < 305; ++x) bright = std::max(bright, pixel(canvas(), x, 15).r);
  EXPECT_GT(bright, 200);
  EXPECT_EQ(f.presenter->calls().size(), 1u);
}

TEST_F(CairoFrame, ThinBorderIsWhiteAtItsAlphaTwiceAllAroundButTheTopEdge) {
  f.config.thin_border = true;
  f.config.border_opacity = 0.3f;
  f.config.border_width = 1.0f;
  ASSERT_TRUE(paint());
  write_state_png(canvas(), "collapsed_thin_border");
  // The body is (214, 0)-(346, 30), its sides straight from the flares' end (y = 10) to the lower
  // corners' start (y = 30 - 18). The border runs half its width inside it: the sides at x = 214.5
  // and 345.5 and the bottom at y = 29.5, each covering one pixel column or row of the black body
  // with the brush (0.3, 0.3, 0.3, 0.3): 0.3 * 0.3 = 0.09 of white.
  const int grey = static_cast<int>(std::lround(0.09 * 255));
  for (auto [x, y] : {std::pair{250, 29}, {310, 29}, {214, 10}, {214, 11}, {345, 10}, {345, 11}}) {
    const Argb p = pixel(canvas(), x, y);
    EXPECT_EQ(p.a, 255) << x << "," << y;
    EXPECT_NEAR(p.r, grey, 1) << x << "," << y;
    EXPECT_EQ(p.r, p.g) << x << "," << y;
    EXPECT_EQ(p.g, p.b) << x << "," << y;
  }
  // One pixel further in, the body is black again; outside it, nothing.
  for (auto [x, y] : {std::pair{250, 28}, {215, 11}, {344, 11}, {280, 15}}) {
    EXPECT_EQ(pixel(canvas(), x, y).r, 0) << x << "," << y;
    EXPECT_EQ(pixel(canvas(), x, y).a, 255) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{213, 11}, {346, 11}, {250, 30}}) EXPECT_EQ(pixel(canvas(), x, y).a, 0) << x << "," << y;
  // The flared outline is open along the top: no stroke there.
  for (int x : {220, 280, 340}) {
    const Argb top = pixel(canvas(), x, 0);
    EXPECT_EQ(top.a, 255);
    EXPECT_EQ(top.r, 0) << x;
  }
}

TEST_F(CairoFrame, ExpandedEmptyPanelDrawsPageDotsAndRecordsTheirHits) {
  f.state.expand_spring.value = 1;
  ASSERT_TRUE(paint(TWO_PAGES));
  write_state_png(canvas(), "expanded_empty_dots");
  EXPECT_EQ(pixel(canvas(), 280, 100).a, 255);  // box (68, 0)-(492, 172)
  EXPECT_EQ(pixel(canvas(), 280, 174).a, 0);
  ASSERT_EQ(f.state.page_dot_hits.size(), 2u);
  // The current dot (14 wide) is lit at 0.85 of white on black.
  const Rect dot = f.state.page_dot_hits[0];
  const Argb lit = pixel(canvas(), static_cast<int>(dot.left + 3 + 7), static_cast<int>(172 - 10));
  EXPECT_NEAR(lit.r, std::lround(0.85 * 0.85 * 255), 3);
}

TEST_F(CairoFrame, FloatingPillStandsFreeBelowTheTopEdge) {
  f.config.mode = app::NotchMode::Floating;
  f.config.thin_border = true;
  ASSERT_TRUE(paint());
  write_state_png(canvas(), "floating_pill");
  // Box (214, 8)-(346, 38), fully rounded ends.
  EXPECT_EQ(pixel(canvas(), 280, 6).a, 0);
  EXPECT_EQ(pixel(canvas(), 230, 23).a, 255);
  EXPECT_EQ(pixel(canvas(), 215, 9).a, 0);  // rounded corner
  // The plain outline is closed: its border runs along the top edge too.
  EXPECT_GT(pixel(canvas(), 250, 8).r, 0);
}

TEST_F(CairoFrame, PeekHandleWhileTuckedAway) {
  f.state.peek_spring.value = 1;
  ASSERT_TRUE(paint());
  write_state_png(canvas(), "peek");
  // 54 x 6 tab at the top with the handle across its middle, white at 0.34 twice over.
  EXPECT_NEAR(pixel(canvas(), 280, 3).r, std::lround(0.34 * 0.34 * 255), 1);
  EXPECT_EQ(pixel(canvas(), 280, 3).a, 255);
  EXPECT_EQ(pixel(canvas(), 280, 8).a, 0);
}

TEST_F(CairoFrame, PopupsGrowTheNotchAndDrawTheirContent) {
  struct Case {
    const char* png;
    HudEvent event;
    float width, height;
  };
  const Case cases[] = {
      {"popup_volume", HudVolume{0.62f, false}, 256, 38},
      {"popup_battery", HudBattery{18, false, false}, 256, 38},
      {"popup_prayer", HudPrayer{"Maghrib", "18:07"}, 284, 54},
  };
  for (const auto& c : cases) {
    f.state.shown_hud = c.event;
    f.state.hud_spring.value = 1;
    f.state.wave_phase = 1.3f;
    ASSERT_TRUE(paint());
    write_state_png(canvas(), c.png);
    const int left = static_cast<int>(280 - c.width / 2), bottom = static_cast<int>(c.height);
    EXPECT_EQ(pixel(canvas(), left + 2, bottom / 2).a, 255) << c.png;
    EXPECT_EQ(pixel(canvas(), left - 3, bottom / 2).a, 0) << c.png;
    EXPECT_EQ(pixel(canvas(), 280, bottom + 1).a, 0) << c.png;
  }
  // The prayer glow lifts the bottom middle of the body from black towards teal.
  const Argb glow = pixel(canvas(), 280, 50);
  EXPECT_EQ(glow.a, 255);
  EXPECT_GT(glow.g, 10);
  EXPECT_GT(glow.g, glow.r);
}

TEST_F(CairoFrame, PinnedLyricLineWithItsGlow) {
  auto lyrics = std::make_unique<testing::ScriptedLyrics>();
  lyrics->display = media::LyricDisplay{{"dan", "aku", "ingin", "terbang"}, 2, 0.5f};
  f.state.lyrics = std::move(lyrics);
  f.state.lyrics_pinned = true;
  f.media.playing = true;
  f.media.title = "Terbang";
  f.media.artist = "Kotak";
  f.state.wave_phase = 2.0f;
  f.state.audio_level = 0.5f;
  f.state.beat_timer = 0.4f;
  f.state.width_spring.value = 260;
  ASSERT_TRUE(paint());
  write_state_png(canvas(), "collapsed_lyrics");
  // The aurora colours the body; outside the pill stays transparent.
  const Argb body = pixel(canvas(), 170, 20);
  EXPECT_EQ(body.a, 255);
  EXPECT_GT(body.r + body.g + body.b, 0);
  EXPECT_EQ(pixel(canvas(), 280, 40).a, 0);
}

// The line the lyrics cache and the lyric display give for the snapshot's position, the sung word
// highlighted.
TEST_F(CairoFrame, PinnedLyricLineFromTheLyricsCache) {
  auto clock = std::make_shared<TestClock>();
  auto [tx, rx] = unbounded_channel<media::LyricsRequest>();
  auto cache = std::make_shared<media::LyricsState>();
  auto generation = std::make_shared<media::LyricsGeneration>(0);
  media::store_lyrics(
      *cache, *generation, media::lyrics_cache_key("Hujan di Bulan Juni", "Utopia"),
      media::LyricsFound{{{{10.0, "tak ada yang lebih tabah"}, {14.0, "dari hujan bulan Juni"}}, true}});
  f.state.lyrics = std::make_unique<media::CachedLyrics>(std::move(tx), cache, generation, clock);
  f.state.lyrics_pinned = true;
  f.media.has_session = f.media.playing = true;
  f.media.title = "Hujan di Bulan Juni";
  f.media.artist = "Utopia";
  f.media.position = 11.4;  // with the configured 0.45 s: 1.85 s into a 4 s line
  f.media.updated_at = clock->now();
  f.state.wave_phase = 2.0f;
  f.state.audio_level = 0.5f;
  f.state.beat_timer = 0.4f;
  f.state.width_spring.value = 300;
  ASSERT_TRUE(paint());
  write_state_png(canvas(), "collapsed_lyrics_cached");
  EXPECT_EQ(f.state.lyrics->current_lyric_text(*f.state.smart_sync, f.config.lyrics_offset_secs, f.media),
            "tak ada yang lebih tabah");
  EXPECT_EQ(pixel(canvas(), 280, 40).a, 0);
  EXPECT_FALSE(rx.try_recv());  // a stored track is never asked for again
}

class RecordedFrame : public ::testing::Test {
 protected:
  std::shared_ptr<gfx::RecordingCanvasFactory> factory = std::make_shared<gfx::RecordingCanvasFactory>();
  PaintFixture f{factory};
  gfx::Status paint(std::span<const app::PageKind> pages) {
    return paint_frame(f.state, {f.config, f.now, f.power, f.media, 0, std::nullopt, pages});
  }
  gfx::RecordingCanvas& canvas() { return *factory->last(); }
};

TEST_F(RecordedFrame, FailedEndDrawWritesOneLineAndPresentsNothing) {
  ASSERT_TRUE(create_render_surface(f.state.surface));
  canvas().inject_failure(gfx::FailPoint::EndDraw);
  f.state.cover_bitmap = gfx::Bitmap{std::make_shared<gfx::Image>(gfx::Image{1, 1, {0}})};
  auto result = paint({});
  ASSERT_FALSE(result);
  ::testing::internal::CaptureStderr();
  report_paint_failure(f.state, result.error());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[quartzNook] paint failed (recreating D2D surface): injected failure: end draw\n");
  EXPECT_TRUE(f.presenter->calls().empty());
  EXPECT_FALSE(f.state.surface.target);
  EXPECT_FALSE(f.state.cover_bitmap);
  // The next frame binds a new surface and presents.
  ASSERT_TRUE(paint({}));
  EXPECT_EQ(factory->created(), 2);
  EXPECT_EQ(f.presenter->calls().size(), 1u);
}

// Without standard error (a sink that is null) the line is dropped, and the surface still goes.
TEST_F(RecordedFrame, AFailedFrameWithoutAnErrorSinkStillDropsTheSurface) {
  ASSERT_TRUE(create_render_surface(f.state.surface));
  canvas().inject_failure(gfx::FailPoint::EndDraw);
  auto result = paint({});
  ASSERT_FALSE(result);
  report_paint_failure(f.state, result.error(), nullptr);
  EXPECT_FALSE(f.state.surface.target);
  ASSERT_TRUE(paint({}));
  EXPECT_EQ(factory->created(), 2);
}

TEST_F(RecordedFrame, ContentWidthIsStoredEvenWhenTheSurfaceCannotBeMade) {
  f.config.show_date = true;
  factory->fail_next_create();
  EXPECT_FALSE(paint({}));
  EXPECT_GT(f.state.content_width, f.config.width);
  EXPECT_TRUE(f.presenter->calls().empty());
}

TEST_F(RecordedFrame, DrawOrderBodyBorderHandleContent) {
  f.config.thin_border = true;
  ASSERT_TRUE(paint({}));
  const auto& ops = canvas().ops();
  ASSERT_GE(ops.size(), 5u);
  EXPECT_EQ(ops[0].kind, gfx::OpKind::BeginDraw);
  EXPECT_EQ(ops[1].kind, gfx::OpKind::Clear);
  EXPECT_EQ(ops[1].color, (gfx::Color{0, 0, 0, 0}));
  EXPECT_EQ(ops[2].kind, gfx::OpKind::FillPath);
  EXPECT_EQ(ops[2].color, (gfx::Color{0, 0, 0, 1}));
  EXPECT_EQ(ops[3].kind, gfx::OpKind::StrokePath);
  EXPECT_FLOAT_EQ(ops[3].color.a, 0.18f);
  EXPECT_FLOAT_EQ(ops[3].stroke_width, 1.0f);
  EXPECT_EQ(ops.back().kind, gfx::OpKind::EndDraw);
  EXPECT_NE(canvas().find_text("09:41"), nullptr);
}

// The border's outline is the body's inset by half the stroke (at least 0.75 wide): the flared one
// keeps its top on the screen edge, the free-standing pill is inset on all four sides.
TEST_F(RecordedFrame, TheBorderIsTheBodyOutlineInsetByHalfItsStroke) {
  struct Case {
    app::NotchMode mode;
    float width;
    float stroke;
    NotchGeometry inset;  // for the classic body (214, 0)-(346, 30), bottom radius 12, flare 10
  };
  const Case cases[] = {
      {app::NotchMode::Classic, 1.0f, 1.0f, {214.5f, 0, 345.5f, 29.5f, 0, 11.5f, 9.5f}},
      {app::NotchMode::Classic, 2.0f, 2.0f, {215, 0, 345, 29, 0, 11, 9}},
      {app::NotchMode::Classic, 0.5f, 0.75f, {214.375f, 0, 345.625f, 29.625f, 0, 11.625f, 9.625f}},
      {app::NotchMode::Floating, 2.0f, 2.0f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << " " << c.width);
    f.config.thin_border = true;
    f.config.mode = c.mode;
    f.config.border_width = c.width;
    NotchGeometry want = c.inset;
    if (c.mode == app::NotchMode::Floating) {
      const NotchGeometry g = notch_geometry(f.state, f.config);
      ASSERT_LE(g.flare_radius, 0.5f);
      const float o = c.stroke / 2;
      want = {g.left + o, g.top + o, g.right - o, g.bottom - o, std::fmax(g.top_radius - o, 0.0f),
              std::fmax(g.bottom_radius - o, 0.0f), 0};
    } else {
      ASSERT_EQ(notch_geometry(f.state, f.config), (NotchGeometry{214, 0, 346, 30, 0, 12, 10}));
    }
    unbind_render_surface(f.state.surface);  // a fresh recording canvas for each case
    ASSERT_TRUE(paint({}));
    const auto strokes = canvas().ops_of(gfx::OpKind::StrokePath);
    ASSERT_EQ(strokes.size(), 1u);
    auto expected = build_outline(want, canvas(), false);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*strokes[0].path, *expected);
    EXPECT_FLOAT_EQ(strokes[0].stroke_width, c.stroke);
  }
}

TEST_F(RecordedFrame, CarouselDrawsPagesWithinOneIndexShiftedByWholeWidths) {
  struct Call {
    app::PageKind kind;
    float dx, alpha;
  };
  std::vector<Call> calls;
  PageTable table;
  for (auto kind : {app::PageKind::ClockCalendar, app::PageKind::Media, app::PageKind::Prayer}) {
    table.set(kind, std::make_shared<testing::LambdaPage>(
                        [&calls, kind](const NotchState&, gfx::Canvas&, const PageArgs&, float dx, float a) {
                          calls.push_back({kind, dx, a});
                          return gfx::Status{};
                        }));
  }
  f.state.pages = table;
  const app::PageKind pages[] = {app::PageKind::ClockCalendar, app::PageKind::Media, app::PageKind::Prayer,
                                 app::PageKind::Timer};
  f.state.expand_spring.value = 1;
  f.state.page_spring.value = 0.5f;
  ASSERT_TRUE(paint(pages));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, app::PageKind::ClockCalendar);
  EXPECT_FLOAT_EQ(calls[0].dx, -212);
  EXPECT_FLOAT_EQ(calls[0].alpha, 0.5f);
  EXPECT_EQ(calls[1].kind, app::PageKind::Media);
  EXPECT_FLOAT_EQ(calls[1].dx, 212);
  EXPECT_EQ(f.state.page_dot_hits.size(), 4u);
  // Everything of the pages ran inside the layer clipped to the notch shape.
  EXPECT_EQ(canvas().count(gfx::OpKind::PushLayer), 1);
  EXPECT_EQ(canvas().count(gfx::OpKind::PopLayer), 1);
}

TEST_F(RecordedFrame, NoIndicatorForOnePageOrOnTheChatPage) {
  f.state.expand_spring.value = 1;
  for (auto pages : {std::vector<app::PageKind>{app::PageKind::Media},
                     std::vector<app::PageKind>{app::PageKind::OrvexAi, app::PageKind::Media}}) {
    f.state.page_dot_hits = {Rect{1, 1, 2, 2}};
    f.state.page_arrows.prev = Rect{1, 1, 2, 2};
    f.state.page_arrows.next = Rect{1, 1, 2, 2};
    ASSERT_TRUE(paint(pages));
    EXPECT_TRUE(f.state.page_dot_hits.empty());
    EXPECT_EQ(f.state.page_arrows.prev, Rect{});
    EXPECT_EQ(f.state.page_arrows.next, Rect{});
  }
  // While the pages are hidden the rectangles of the last frame that drew them stay.
  f.state.expand_spring.value = 0;
  f.state.page_dot_hits = {Rect{1, 1, 2, 2}};
  ASSERT_TRUE(paint(TWO_PAGES));
  EXPECT_EQ(f.state.page_dot_hits.size(), 1u);
}

TEST_F(RecordedFrame, AFailingPageEndsTheFrameWithItsLayerPopped) {
  PageTable table;
  table.set(app::PageKind::ClockCalendar,
            std::make_shared<testing::LambdaPage>(
                [](const NotchState&, gfx::Canvas&, const PageArgs&, float, float) -> gfx::Status {
                  return gfx::fail(gfx::ErrorCode::DrawFailed, "page");
                }));
  f.state.pages = table;
  f.state.expand_spring.value = 1;
  auto r = paint(TWO_PAGES);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "page");
  const auto& ops = canvas().ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2].kind, gfx::OpKind::PopLayer);
  EXPECT_EQ(ops.back().kind, gfx::OpKind::EndDraw);
  EXPECT_EQ(canvas().layer_depth(), 0);
  EXPECT_TRUE(f.presenter->calls().empty());
}

TEST_F(RecordedFrame, CoverIsDecodedOncePerGenerationAndABadOneKeepsTheCache) {
  // A real PNG, from the Cairo canvas.
  auto c = *gfx::create_cairo_canvas(4, 4);
  ASSERT_TRUE(c->begin_draw());
  c->clear({1, 0, 0, 1});
  ASSERT_TRUE(c->end_draw());
  const std::string path = std::string(QN_BINARY_DIR) + "/cover.png";
  ASSERT_TRUE(gfx::write_png(c->frame(), path));
  std::ifstream in(path, std::ios::binary);
  auto png = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

  const gfx::Bitmap* seen = nullptr;
  int painted = 0;
  PageTable table;
  table.set(app::PageKind::Media, std::make_shared<testing::LambdaPage>(
                                      [&](const NotchState&, gfx::Canvas&, const PageArgs& args, float, float) {
                                        seen = args.cover;
                                        ++painted;
                                        return gfx::Status{};
                                      }));
  f.state.pages = table;
  const app::PageKind pages[] = {app::PageKind::Media};
  f.state.wic = CoverDecoder{};
  f.state.expand_spring.value = 1;
  f.media.has_session = true;
  f.media.thumbnail = png;
  f.media.thumbnail_generation = 7;
  ASSERT_TRUE(paint(pages));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->width(), 4);
  EXPECT_EQ(f.state.cover_generation, 7u);
  EXPECT_EQ(canvas().calls(gfx::FailPoint::Bitmap), 1);

  ASSERT_TRUE(paint(pages));
  EXPECT_EQ(canvas().calls(gfx::FailPoint::Bitmap), 1);  // reused, not decoded again
  const auto* cached = f.state.cover_bitmap->image.get();

  f.media.thumbnail = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4});
  f.media.thumbnail_generation = 8;
  ASSERT_TRUE(paint(pages));
  EXPECT_EQ(seen, nullptr);  // this frame has no cover
  ASSERT_TRUE(f.state.cover_bitmap);
  EXPECT_EQ(f.state.cover_bitmap->image.get(), cached);
  EXPECT_EQ(f.state.cover_generation, 7u);

  // A panel open 10 % or less decodes nothing.
  f.state.cover_bitmap.reset();
  f.media.thumbnail = png;
  f.state.expand_spring.value = 0.1f;
  ASSERT_TRUE(paint(pages));
  EXPECT_FALSE(f.state.cover_bitmap);
  EXPECT_EQ(painted, 3);
}

TEST_F(RecordedFrame, PresentsCentredOnTheMonitorTopEdge) {
  struct Case {
    platform::ScreenRect monitor;
    int x, y;
  };
  const Case cases[] = {{{0, 0, 1920, 1080}, 680, 0}, {{1920, 0, 3200, 1024}, 2280, 0}, {{100, 50, 101, 60}, -179, 50}};
  for (const auto& c : cases) {
    f.presenter->reset();
    f.state.monitor = c.monitor;
    ASSERT_TRUE(paint({}));
    ASSERT_EQ(f.presenter->calls().size(), 1u);
    EXPECT_EQ(f.presenter->calls()[0].x, c.x);
    EXPECT_EQ(f.presenter->calls()[0].y, c.y);
    EXPECT_EQ(f.presenter->calls()[0].width, 560);
  }
}

TEST(FrameFades, FollowTheSprings) {
  NotchState s;
  struct Case {
    float e, h, p;
    float ca, ha, pk, pa;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 0, 0, 0},  {0.45f, 0, 0, 0, 0, 0, 0}, {0.95f, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 1},
      {0, 1, 0, 0, 1, 0, 0},  {0, 0, 1, 0, 0, 1, 0},     {0.7f, 0, 0, 0, 0, 0, 0.5f},
  };
  for (const auto& c : cases) {
    s.expand_spring.value = c.e;
    s.hud_spring.value = c.h;
    s.peek_spring.value = c.p;
    const Fades f = frame_fades(s);
    EXPECT_NEAR(f.collapsed, c.ca, 1e-3) << c.e << " " << c.h << " " << c.p;
    EXPECT_NEAR(f.popup, c.ha, 1e-3);
    EXPECT_NEAR(f.peek, c.pk, 1e-3);
    EXPECT_NEAR(f.pages, c.pa, 1e-3);
  }
}

}  // namespace
}  // namespace qn::notch
