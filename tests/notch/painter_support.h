#pragma once
// Shared checks for the painter tests: colours as the painters hand them over.
#include <gtest/gtest.h>

#include <optional>

#include "app/config.h"
#include "app/power.h"
#include "base/clock.h"
#include "clock/clock_text.h"
#include "gfx/canvas.h"
#include "media/media_state.h"
#include "notch/frame_inputs.h"
#include "notch/geometry.h"
#include "notch/page.h"

namespace qn::notch::testing {

// (r a, g a, b a, a): a colour at alpha a as a painter passes it.
inline void expect_color(const gfx::Color& got, float r, float g, float b, float a) {
  EXPECT_NEAR(got.r, r * a, 1e-5);
  EXPECT_NEAR(got.g, g * a, 1e-5);
  EXPECT_NEAR(got.b, b * a, 1e-5);
  EXPECT_NEAR(got.a, a, 1e-5);
}

inline void expect_rect(const gfx::Rect& got, float l, float t, float r, float b, float tol = 1e-4f) {
  EXPECT_NEAR(got.left, l, tol);
  EXPECT_NEAR(got.top, t, tol);
  EXPECT_NEAR(got.right, r, tol);
  EXPECT_NEAR(got.bottom, b, tol);
}

// A frame's inputs for a page painter called alone, in the box g: the clock format of the
// configuration, the local time, the power, whether media plays and the monotonic now. It hands
// itself over as the painter's PageArgs.
class PageFrame {
 public:
  explicit PageFrame(const NotchGeometry& g, clock::LocalDateTime now = {}, bool clock_24h = true,
                     app::PowerReading power = {}, bool playing = false, Instant instant = {})
      : config_(with_clock(clock_24h)),
        media_(playing_media(playing)),
        in_{config_, now, power, media_, 0, std::nullopt, {}, instant},
        args_{in_, nullptr, g} {}
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;
  operator const PageArgs&() const { return args_; }

 private:
  static app::AppConfig with_clock(bool clock_24h) {
    app::AppConfig c;
    c.clock_24h = clock_24h;
    return c;
  }
  static media::MediaState playing_media(bool playing) {
    media::MediaState m;
    m.playing = playing;
    return m;
  }
  app::AppConfig config_;
  media::MediaState media_;
  FrameInputs in_;
  PageArgs args_;
};

}  // namespace qn::notch::testing
