// Frames painted on the Cairo surface and presented with their damage to the real notch window on
// an Xvfb of the test's own, with and without a compositing manager: after a series of them the
// window holds, pixel for pixel and in its shape, what one whole present of the last frame gives
// another window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notch/frame.h"
#include "notch/state.h"
#include "notch/window_presenter.h"
#include "paint_fixture.h"
#include "platform/linux/window_system.h"
#include "support/child_process.h"
#include "support/private_xvfb.h"

// After GoogleTest: Xlib's None and Bool macros break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace qn::notch {
namespace {

using testing::PaintFixture;

class DamagedPresentsOnX11 : public test::OnPrivateXvfb<::testing::TestWithParam<bool>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_display({.compositor = GetParam()}));
    for (int i = 0; i < 2; ++i) {
      auto sys = platform::make_x11_window_system({xvfb_->display, nullptr, false});
      ASSERT_TRUE(sys.has_value());
      systems_[i] = std::move(*sys);
      auto w = systems_[i]->create_notch_window(origin(i));
      ASSERT_TRUE(w.has_value());
      windows_[i] = std::move(*w);
      windows_[i]->show();
    }
    f.state.surface.presenter = std::make_shared<NotchWindowPresenter>(*windows_[0]);
    auto lyrics = std::make_unique<testing::ScriptedLyrics>();
    lyrics->display = media::LyricDisplay{{"tak", "ada", "yang", "lebih", "tabah"}, 2, 0.4f};
    f.state.lyrics = std::move(lyrics);
    f.media.playing = f.media.has_session = true;
    f.media.title = "Hujan";
    f.media.artist = "Utopia";
    f.state.audio_level = 0.5f;
  }
  void TearDown() override {
    f.state.surface.presenter.reset();
    for (auto& w : windows_) w.reset();
    for (auto& s : systems_) s.reset();
    end_display();
  }
  // The first window at the top left, the second below it.
  static platform::ScreenPoint origin(int i) { return {0, i * 300}; }
  // On a monitor as wide as the window, which puts the frames at origin(0).
  void paint() {
    f.state.monitor = {0, 0, platform::NOTCH_WINDOW_WIDTH, 1080};
    ASSERT_TRUE(paint_frame(f.state, {f.config, f.now, f.power, f.media, 0, std::nullopt, {}}));
  }

  struct Seen {
    std::vector<uint32_t> pixels;
    std::vector<platform::ScreenRect> shape;
    bool shaped = false;
  };
  Seen seen(int i) {
    // A round trip on the window's own connection: all it sent is done on the server.
    (void)systems_[i]->pointer();
    Seen s;
    const Window id = windows_[i]->id();
    XImage* img = XGetImage(dpy_, id, 0, 0, platform::NOTCH_WINDOW_WIDTH, platform::NOTCH_WINDOW_HEIGHT, AllPlanes,
                            ZPixmap);
    if (img != nullptr) {
      for (int y = 0; y < platform::NOTCH_WINDOW_HEIGHT; ++y)
        for (int x = 0; x < platform::NOTCH_WINDOW_WIDTH; ++x)
          s.pixels.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)));
      XDestroyImage(img);
    }
    Bool bounding = False, clip = False;
    int x, y, cx, cy;
    unsigned w, h, cw, ch;
    XShapeQueryExtents(dpy_, id, &bounding, &x, &y, &w, &h, &clip, &cx, &cy, &cw, &ch);
    s.shaped = bounding != False;
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(dpy_, id, ShapeBounding, &count, &ordering);
    for (int k = 0; k < count; ++k) s.shape.push_back({r[k].x, r[k].y, r[k].x + r[k].width, r[k].y + r[k].height});
    if (r != nullptr) XFree(r);
    return s;
  }

  // Window 0 after its damaged presents against window 1 given the last frame whole: the same
  // shape, and the same pixels wherever the window shows (inside its shape; all of it when it is
  // not cut), which are the frame's own.
  void expect_same_as_a_whole_present(const std::string& what) {
    const gfx::FrameView last = f.state.surface.target->frame();
    windows_[1]->present({last.pixels, last.width, last.height, last.stride}, origin(1));
    const Seen damaged = seen(0), whole = seen(1);
    ASSERT_EQ(damaged.pixels.size(), whole.pixels.size()) << what;
    ASSERT_FALSE(damaged.pixels.empty()) << what;
    EXPECT_EQ(damaged.shaped, !GetParam()) << what;
    EXPECT_EQ(damaged.shaped, whole.shaped) << what;
    EXPECT_EQ(damaged.shape, whole.shape) << what;
    int differ = 0, not_the_frame = 0;
    for (int y = 0; y < platform::NOTCH_WINDOW_HEIGHT; ++y) {
      for (int x = 0; x < platform::NOTCH_WINDOW_WIDTH; ++x) {
        bool shows = !damaged.shaped;
        for (const auto& r : damaged.shape) shows = shows || r.contains({x, y});
        if (!shows) continue;
        const size_t i = static_cast<size_t>(y * platform::NOTCH_WINDOW_WIDTH + x);
        differ += damaged.pixels[i] != whole.pixels[i] ? 1 : 0;
        not_the_frame += damaged.pixels[i] != last.pixels[static_cast<size_t>(y * last.stride + x)] ? 1 : 0;
      }
    }
    EXPECT_EQ(differ, 0) << what << ": pixels unlike a whole present";
    EXPECT_EQ(not_the_frame, 0) << what << ": pixels unlike the frame";
  }

  std::unique_ptr<platform::WindowSystem> systems_[2];
  std::unique_ptr<platform::NotchWindow> windows_[2];
  PaintFixture f{gfx::cairo_canvas_factory()};
};

TEST_P(DamagedPresentsOnX11, AfterASeriesOfDamagedPresentsTheWindowHoldsWhatAWholePresentGives) {
  // The clock pill; then a lyric line pinned into a wider pill, its glow moving from frame to frame
  // with no round trip in between (the window waits for the server only where it must).
  paint();
  f.state.lyrics_pinned = true;
  f.state.width_spring.value = 300;
  for (int i = 0; i < 20; ++i) {
    f.state.wave_phase += 0.25f;
    f.state.beat_timer = 0.06f * static_cast<float>(i);
    paint();
  }
  expect_same_as_a_whole_present("the pinned lyric line");
  // The panel opening over the pill and resting open; then closing into a popup.
  f.state.lyrics_pinned = false;
  for (float e : {0.15f, 0.4f, 0.7f, 0.9f, 1.0f}) {
    f.state.expand_spring.value = e;
    paint();
  }
  f.now.minute += 1;
  paint();
  expect_same_as_a_whole_present("the open panel");
  f.state.expand_spring.value = 0.3f;
  paint();
  f.state.expand_spring.value = 0;
  f.state.shown_hud = HudVolume{0.62f, false};
  f.state.hud_spring.value = 1;
  paint();
  expect_same_as_a_whole_present("the popup after the panel closed");
}

INSTANTIATE_TEST_SUITE_P(Compositor, DamagedPresentsOnX11, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithXcompmgr" : "WithoutCompositor"; });

}  // namespace
}  // namespace qn::notch
