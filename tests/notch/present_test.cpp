// Frames painted on the Cairo surface and presented to a notch window with their damage: what the
// window is told changed covers every pixel that did, and the window's shape spans kept from the
// damage alone are the spans of the whole frame, rebuilt only when the drawn area changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "notch/frame.h"
#include "notch/state.h"
#include "notch/window_presenter.h"
#include "paint_fixture.h"
#include "platform/fake/fake_window_system.h"

namespace qn::notch {
namespace {

using testing::PaintFixture;

class PresentedFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    auto w = windows_.create_notch_window({680, 0});
    ASSERT_TRUE(w.has_value());
    window_ = std::move(*w);
    f.state.surface.presenter = std::make_shared<NotchWindowPresenter>(*window_);
    auto lyrics = std::make_unique<testing::ScriptedLyrics>();
    lyrics->display = media::LyricDisplay{{"dan", "aku", "ingin", "terbang"}, 1, 0.2f};
    lyrics_ = lyrics.get();
    f.state.lyrics = std::move(lyrics);
    f.media.playing = f.media.has_session = true;
    f.media.title = "Terbang";
    f.media.artist = "Kotak";
    f.state.audio_level = 0.5f;
  }

  // Paints and presents one frame; then checks what the window was handed: outside the damage the
  // frame is the one before, and the spans kept from the damage are those of the whole frame.
  // Returns whether the spans were rebuilt.
  bool present(const std::string& what) {
    const auto before = windows_.window->presents.size();
    EXPECT_TRUE(paint_frame(f.state, {f.config, f.now, f.power, f.media, 0, std::nullopt, {}})) << what;
    const auto& presents = windows_.window->presents;
    if (presents.size() != before + 1) {
      ADD_FAILURE() << what << ": not presented";
      return false;
    }
    const auto& p = presents.back();
    platform::PixelFrame frame{p.pixels.data(), p.width, p.height, p.width};
    if (p.damage) frame.damage = std::span<const platform::ScreenRect>(*p.damage);
    if (before > 0) {
      EXPECT_TRUE(p.damage.has_value()) << what;
      const auto& last = presents[before - 1].pixels;
      int stale = 0;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          bool damaged = false;
          for (const auto& r : p.damage.value_or(std::vector<platform::ScreenRect>{}))
            damaged = damaged || r.contains({x, y});
          const size_t i = static_cast<size_t>(y * p.width + x);
          stale += !damaged && p.pixels[i] != last[i] ? 1 : 0;
        }
      }
      EXPECT_EQ(stale, 0) << what << ": changed pixels outside the damage";
    }
    const bool rebuilt = shape_.update(frame);
    std::vector<platform::ScreenRect> whole;
    platform::drawn_spans({p.pixels.data(), p.width, p.height, p.width}, whole);
    EXPECT_EQ(shape_.spans(), whole) << what;
    return rebuilt;
  }

  PaintFixture f{gfx::cairo_canvas_factory()};
  platform::FakeWindowSystem windows_;
  std::unique_ptr<platform::NotchWindow> window_;
  testing::ScriptedLyrics* lyrics_ = nullptr;
  platform::DrawnShape shape_;
};

TEST_F(PresentedFrames, TheShapeIsRebuiltOnlyWhenTheOutlineOrWhatIsDrawnOutsideItChanged) {
  EXPECT_TRUE(present("the first frame: the clock"));
  EXPECT_FALSE(present("the same frame again"));
  EXPECT_TRUE(windows_.window->presents.back().damage->empty()) << "nothing changed";

  // A lyric line pinned in the pill of the same width: its glow and words move inside the outline.
  f.state.lyrics_pinned = true;
  f.state.width_spring.value = 300;
  EXPECT_TRUE(present("the pill widened for the lyric line"));
  for (int i = 0; i < 12; ++i) {
    f.state.wave_phase += 0.3f;
    f.state.beat_timer = 0.1f * static_cast<float>(i);
    f.state.audio_level = 0.3f + 0.05f * static_cast<float>(i % 4);
    lyrics_->display->word_progress = 0.1f * static_cast<float>(i % 10);
    lyrics_->display->word_index = static_cast<size_t>(i / 4);
    EXPECT_FALSE(present("lyric frame " + std::to_string(i)));
    EXPECT_FALSE(windows_.window->presents.back().damage->empty()) << "lyric frame " << i << " moved";
  }

  // The panel opening: its outline grows every frame.
  f.state.lyrics_pinned = false;
  for (float e : {0.1f, 0.25f, 0.4f, 0.6f, 0.8f, 0.95f, 1.0f}) {
    f.state.expand_spring.value = e;
    EXPECT_TRUE(present("opening at " + std::to_string(e)));
  }
  // Open at rest while the clock ticks and the page dots stay.
  f.now.minute += 1;
  EXPECT_FALSE(present("the open panel, a minute later"));
  // And closing again, through a popup.
  f.state.expand_spring.value = 0;
  f.state.shown_hud = HudVolume{0.62f, false};
  for (float h : {0.3f, 0.7f, 1.0f}) {
    f.state.hud_spring.value = h;
    EXPECT_TRUE(present("popup at " + std::to_string(h)));
  }
  f.state.shown_hud = HudVolume{0.7f, false};
  EXPECT_FALSE(present("the popup's level moved"));
}

}  // namespace
}  // namespace qn::notch
