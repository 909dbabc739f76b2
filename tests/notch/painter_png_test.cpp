// Draws each of the popup, indicator, icon and glow painters on the real Cairo canvas and writes
// a PNG per case into the build tree (png/notch/), for a person to look at. The checks here only
// make sure something was drawn where the painter was asked to draw.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/config.h"
#include "gfx/canvas.h"
#include "notch/glow.h"
#include "notch/hud_painter.h"
#include "notch/icons.h"
#include "notch/indicator.h"
#include "notch/state.h"
#include "paint_fixture.h"

namespace qn::notch {
namespace {

class PainterPngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    auto made = gfx::create_cairo_canvas(560, 264);
    ASSERT_TRUE(made);
    canvas = std::move(*made);
    ASSERT_TRUE(canvas->begin_draw());
    canvas->clear({0.18f, 0.2f, 0.24f, 1});  // a desktop-like grey so the black body stands out
  }

  // The black body of geometry g, as the frame composition draws it first.
  gfx::Path body(const NotchGeometry& g) {
    auto path = build_outline(g, *canvas, true);
    EXPECT_TRUE(path);
    auto black = canvas->create_solid_brush({0, 0, 0, 1});
    EXPECT_TRUE(black);
    canvas->fill_path(*path, *black);
    return *path;
  }

  void finish(const std::string& name) {
    ASSERT_TRUE(canvas->end_draw());
    const auto dir = std::filesystem::path(QN_BINARY_DIR) / "png" / "notch";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(gfx::write_png(canvas->frame(), (dir / (name + ".png")).string()));
  }

  uint32_t pixel(int x, int y) const {
    const auto f = canvas->frame();
    return f.pixels[y * f.stride + x];
  }
  // A pixel that is neither the background nor pure black: something was painted there.
  bool painted(int x, int y) const {
    const uint32_t p = pixel(x, y);
    return p != 0xff000000u && (p & 0x00ffffffu) != 0;
  }

  NotchState state;
  std::unique_ptr<gfx::Canvas> canvas;
};

NotchGeometry popup_geometry(const HudEvent& event) {
  NotchState s;
  s.hud_spring.value = 1;
  s.shown_hud = event;
  return notch_geometry(s, app::AppConfig{});
}

TEST_F(PainterPngTest, Popups) {
  const std::pair<const char*, HudEvent> cases[] = {
      {"hud_volume", HudVolume{0.62f, false}},
      {"hud_volume_muted", HudVolume{0.4f, true}},
      {"hud_capslock", HudCapsLock{true}},
      {"hud_battery_low", HudBattery{12, false, true}},
      {"hud_battery_charging", HudBattery{57, true, false}},
      {"hud_bluetooth", HudBluetooth{true, 80}},
      {"hud_bluetooth_off", HudBluetooth{false, std::nullopt}},
      {"hud_device", HudDevice{true}},
      {"hud_shelf_received", HudShelfReceived{"Pixel 7", "liburan-bali-2026.jpg", 3'400'000}},
      {"hud_shelf_rejected", HudShelfRejected{250}},
      {"hud_shelf_sent", HudShelfSent{"Laptop Kantor", 3}},
      {"hud_shelf_error", HudShelfError{"Perangkat tujuan menolak transfer karena sedang sibuk"}},
      {"hud_timer_done", HudTimerDone{"Sesi Fokus selesai!"}},
      {"hud_prayer", HudPrayer{"Maghrib", "18:05"}},
  };
  for (const auto& [name, event] : cases) {
    SCOPED_TRACE(name);
    SetUp();
    const NotchGeometry g = popup_geometry(event);
    const gfx::Path outline = body(g);
    if (std::holds_alternative<HudPrayer>(event)) {
      ASSERT_TRUE(draw_prayer_glow(*canvas, outline, g, 1.3f, 1));
    }
    ASSERT_TRUE(draw_hud(state, *canvas, event, g, 1));
    finish(name);
    // The icon (or gauge) at the left of the content box is drawn.
    const int cy = static_cast<int>((g.top + g.bottom) / 2);
    bool any = false;
    for (int x = static_cast<int>(g.left) + 16; x < static_cast<int>(g.left) + 40; ++x) any |= painted(x, cy);
    EXPECT_TRUE(any);
  }
}

TEST_F(PainterPngTest, ExpandedPanelWithPageDots) {
  NotchState s;
  s.expand_spring.value = 1;
  const NotchGeometry g = notch_geometry(s, app::AppConfig{});
  body(g);
  ASSERT_TRUE(draw_page_dots(state, *canvas, g, 5, 1.4f, 1));
  finish("panel_page_dots");
  const auto& dot = state.page_dot_hits[1];
  EXPECT_TRUE(painted(static_cast<int>((dot.left + dot.right) / 2), static_cast<int>(g.bottom - 10)));
}

TEST_F(PainterPngTest, IconsRow) {
  const NotchGeometry g{68, 0, 492, 60, 0, 22, 14};
  body(g);
  const uint8_t levels[] = {0, 10, 16, 30, 31, 50, 75, 100};
  float x = 100;
  for (uint8_t p : levels) {
    ASSERT_TRUE(draw_battery_icon(*canvas, x, 20, 8, p, false, 1));
    x += 26;
  }
  ASSERT_TRUE(draw_battery_icon(*canvas, x, 20, 8, 10, true, 1));
  ASSERT_TRUE(draw_speaker_icon(*canvas, 140, 45, false, 1));
  ASSERT_TRUE(draw_speaker_icon(*canvas, 170, 45, true, 1));
  ASSERT_TRUE(draw_chevron(*canvas, 200, 45, -1, 1));
  ASSERT_TRUE(draw_chevron(*canvas, 220, 45, +1, 1));
  finish("icons");
  EXPECT_TRUE(painted(100, 12));  // the 0 % gauge still starts at twelve o'clock
}

TEST_F(PainterPngTest, Glows) {
  const NotchGeometry rest{214, 0, 346, 30, 0, 12, 10};
  {
    const gfx::Path outline = body(rest);
    ASSERT_TRUE(draw_pulse_glow(*canvas, outline, rest, 0.3f));
    finish("glow_pulse");
    EXPECT_TRUE(painted(280, 15));
  }
  SetUp();
  {
    NotchState s;
    s.wave_phase = 2.4f;
    s.audio_level = 0.6f;
    s.beat_timer = 0.4f;
    s.beat_x = 0.35f;
    s.beat_seed = 12345;
    const NotchGeometry wide{160, 0, 400, 30, 0, 12, 10};
    const gfx::Path outline = body(wide);
    ASSERT_TRUE(draw_lyrics_glow(s, *canvas, outline, wide, 1, "Hujan di Bulan Juni", "Utopia"));
    finish("glow_lyrics");
    EXPECT_TRUE(painted(280, 15));
  }
}

}  // namespace
}  // namespace qn::notch
