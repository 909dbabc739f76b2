// The whole frame with the media page open, on the real Cairo surface: playing with a cover and a
// lyric line, paused without a cover, and without a session. Each writes a PNG into the build tree
// (png/media_page_*.png) for a person to look at; the checks make sure the cover, the texts and
// the controls landed where the page puts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gfx/canvas.h"
#include "notch/frame.h"
#include "notch/pages/media_page.h"
#include "notch/state.h"
#include "paint_fixture.h"

namespace qn::notch {
namespace {

const app::PageKind PAGES[] = {app::PageKind::ClockCalendar, app::PageKind::Media};

// A made-up album cover (a dusk gradient with a sun), encoded as PNG the way a player hands it over.
std::shared_ptr<const std::vector<uint8_t>> cover_png() {
  auto made = gfx::create_cairo_canvas(120, 120);
  if (!made) return nullptr;
  gfx::Canvas& c = **made;
  if (!c.begin_draw()) return nullptr;
  auto sky =
      c.create_linear_gradient({{0, 0}, {0, 120}, {{0, {0.16f, 0.10f, 0.36f, 1}}, {1, {0.93f, 0.42f, 0.30f, 1}}}});
  auto sun = c.create_solid_brush({1.0f, 0.86f, 0.45f, 1});
  auto hill = c.create_solid_brush({0.08f, 0.06f, 0.16f, 1});
  if (!sky || !sun || !hill) return nullptr;
  c.fill_rect({0, 0, 120, 120}, *sky);
  c.fill_ellipse({60, 78}, 26, 26, *sun);
  c.fill_rect({0, 88, 120, 120}, *hill);
  if (!c.end_draw()) return nullptr;
  const auto path = std::filesystem::path(QN_BINARY_DIR) / "png" / "media_cover_source.png";
  std::filesystem::create_directories(path.parent_path());
  if (!gfx::write_png(c.frame(), path.string())) return nullptr;
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

class MediaPagePng : public ::testing::Test {
 protected:
  void SetUp() override {
    f.state.expand_spring.value = f.state.expand_spring.target = 1;
    f.state.page = 1;
    f.state.page_spring.value = f.state.page_spring.target = 1;
    f.state.wic = CoverDecoder{};
    f.state.volume_level = 0.62f;
    f.power.laptop_charging = 0;
    f.power.laptop_percent = 64;
  }
  void paint_and_write(const std::string& name) {
    ASSERT_TRUE(paint_frame(f.state, {f.config, f.now, f.power, f.media, position, std::nullopt, PAGES}));
    const auto dir = std::filesystem::path(QN_BINARY_DIR) / "png";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(gfx::write_png(canvas().frame(), (dir / (name + ".png")).string()));
  }
  const gfx::Canvas& canvas() const { return *f.state.surface.target; }
  uint32_t pixel(float x, float y) const {
    const gfx::FrameView v = canvas().frame();
    return v.pixels[static_cast<int>(y) * v.stride + static_cast<int>(x)];
  }
  static int brightness(uint32_t p) { return static_cast<int>(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)); }
  bool lit_in(const Rect& r) const {
    for (float y = r.top; y < r.bottom; ++y)
      for (float x = r.left; x < r.right; ++x)
        if (brightness(pixel(x, y)) > 200) return true;
    return false;
  }

  testing::PaintFixture f{gfx::cairo_canvas_factory()};
  double position = 0;
};

TEST_F(MediaPagePng, PlayingWithACover) {
  f.media.has_session = true;
  f.media.playing = true;
  f.media.title = "Senja di Pelabuhan";
  f.media.artist = "Nadira Kusuma";
  f.media.album = "Langit Jingga";
  f.media.duration = 214;
  f.media.level = 0.6f;
  f.media.thumbnail = cover_png();
  ASSERT_TRUE(f.media.thumbnail);
  f.media.thumbnail_generation = 1;
  f.state.audio_level = 0.55f;
  auto lyrics = std::make_unique<testing::ScriptedLyrics>();
  lyrics->display = media::LyricDisplay{{"kapal", "berlayar", "membawa", "rindu"}, 1, 0.4f};
  f.state.lyrics = std::move(lyrics);
  position = 83;
  paint_and_write("media_page_playing");

  // The cover's sun shows inside the rounded square; its corner is cut round.
  const NotchGeometry g = notch_geometry(f.state, f.config);
  const float L = g.left + 20, C = g.top + 34;
  EXPECT_GT(brightness(pixel(L + 23, C + 30)), 500) << "the sun of the cover";
  EXPECT_LT(brightness(pixel(L + 0.5f, C + 0.5f)), 60) << "the rounded corner";
  EXPECT_TRUE(lit_in({L + 58, C, g.right - 20, C + 50})) << "the texts";
  EXPECT_TRUE(lit_in(media_page_state(f.state).hits.play));
  EXPECT_TRUE(lit_in(media_page_state(f.state).hits.volume));
}

TEST_F(MediaPagePng, PausedWithoutACoverAndPinned) {
  f.media.has_session = true;
  f.media.title = "Senja di Pelabuhan";
  f.media.artist = "Nadira Kusuma";
  f.media.duration = 214;
  f.state.lyrics_pinned = true;
  f.state.volume_muted = true;
  position = 150;
  paint_and_write("media_page_paused");
  EXPECT_TRUE(lit_in(media_page_state(f.state).hits.pin));
  EXPECT_TRUE(lit_in(media_page_state(f.state).hits.play));
}

TEST_F(MediaPagePng, NoSession) {
  f.power = {};
  paint_and_write("media_page_no_session");
  EXPECT_TRUE(lit_in(media_page_state(f.state).hits.previous));
  EXPECT_TRUE(lit_in(media_page_state(f.state).hits.next));
}

}  // namespace
}  // namespace qn::notch
