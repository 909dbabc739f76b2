/*
 * Checks what each popup event paints, by drawing it on a recording canvas and reading back texts,
 * discs, bars and cards. draw_hud chooses the layout from the event: most events share an icon,
 * title and value card, while volume, battery and prayer have their own drawings. Text is really
 * laid out, so positions that depend on its width are compared with a measurement made here rather
 * than with fixed numbers. Several tests draw repeatedly and reset the canvas in between, because
 * the counts and indexes refer to one draw.
 */
#include "notch/hud_painter.h"

#include <gtest/gtest.h>

#include "gfx/recording_canvas.h"
#include "notch/palette.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using testing::expect_color;
using testing::expect_rect;
namespace c = palette;

// The popup box: 256 x 38 (Classic, fully raised). Content from 168 to 392, centre y 19.
constexpr NotchGeometry POPUP{152, 0, 408, 38, 0, 16, 10};
// Content here runs from 154 to 406, with its centre at y = 27.
constexpr NotchGeometry PRAYER_POPUP{138, 0, 422, 54, 0, 16, 10};

class HudPainterTest : public ::testing::Test {
 protected:
  // Layouts need a working text factory, so a missing one stops the test before any painter runs.
  void SetUp() override {
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    ASSERT_TRUE(canvas.begin_draw());
  }
  // Measures with the same lay_out function and state the painters receive, so expectations hold
  // whatever font metrics the machine has. Family, size and weight must match those of the
  // painter, or the derived positions drift.
  float width_of(std::string_view s, std::string_view family, float size, uint32_t weight) {
    auto laid = lay_out(state.text, s, family, size, weight, 100, 20);
    EXPECT_TRUE(laid);
    return laid->extent.width;
  }
  // A missing text is reported by name, and the empty static op lets the test carry on with its
  // other checks instead of following a null pointer.
  const gfx::RecordedOp& text_op(std::string_view s) {
    const auto* op = canvas.find_text(s);
    EXPECT_NE(op, nullptr) << s;
    static gfx::RecordedOp none;
    return op ? *op : none;
  }
  std::vector<gfx::RecordedOp> rounded() const { return canvas.ops_of(OpKind::FillRoundedRect); }

  NotchState state;
  gfx::RecordingCanvas canvas;
};

// The accent colours the disc and icon in each row; active decides whether the card takes it too
// or turns grey. The title also labels the failing case.
struct RowCase {
  HudEvent event;
  const char* icon;
  const char* title;
  const char* value;
  Rgb accent;
  bool active;
};

// Each event that uses the shared row appears here with its variants. A connected Bluetooth device
// without a battery level shows OK in place of a percentage, and 1536 bytes are 1.5 KB, shown as 2
// KB.
TEST_F(HudPainterTest, RowKinds) {
  const RowCase cases[] = {
      {HudCapsLock{true}, "A↑", "Caps Lock", "ON", c::AMBER, true},
      {HudCapsLock{false}, "A↑", "Caps Lock", "OFF", c::GREY, false},
      {HudBluetooth{true, 80}, "BT", "Bluetooth tersambung", "80%", c::BLUE, true},
      {HudBluetooth{true, std::nullopt}, "BT", "Bluetooth tersambung", "OK", c::BLUE, true},
      {HudBluetooth{false, std::nullopt}, "BT", "Bluetooth terputus", "OFF", c::RED, false},
      {HudDevice{true}, "⚡", "Perangkat tersambung", "USB", c::GREEN, true},
      {HudDevice{false}, "⚡", "Perangkat terputus", "OUT", c::RED, false},
      {HudShelfReceived{"Pixel 7", "foto.jpg", 1536}, "↓", "Pixel 7 · foto.jpg", "2 KB", c::GREEN, true},
      {HudShelfRejected{250}, "!", "File terlalu besar", "Max 250MB", c::ALERT_RED, false},
      {HudShelfSent{"Laptop", 3}, "↑", "Terkirim ke Laptop", "3 file", c::GREEN, true},
      {HudShelfError{"Koneksi terputus"}, "!", "Koneksi terputus", "Gagal", c::ALERT_RED, false},
      {HudTimerDone{"Sesi Fokus selesai!"}, "⏱", "Sesi Fokus selesai!", "00:00", c::TIMER_AMBER, true},
  };
  for (const auto& rc : cases) {
    SCOPED_TRACE(rc.title);
    canvas.reset();
    ASSERT_TRUE(draw_hud(state, state.text, canvas, rc.event, POPUP, 1.0f));
    // Texts are compared in drawing order, so this also fixes the sequence of icon, title and
    // value.
    EXPECT_EQ(canvas.texts(), (std::vector<std::string>{rc.icon, rc.title, rc.value}));
    // The icon disc: the accent at 0.22 around (left + 11, cy).
    const auto discs = canvas.ops_of(OpKind::FillEllipse);
    ASSERT_EQ(discs.size(), 1u);
    // The disc's left edge touches the content edge: 168 + 11 = 179.
    EXPECT_EQ(discs[0].center, (gfx::Point{179, 19}));
    EXPECT_EQ(discs[0].radius_x, 11);
    expect_color(discs[0].color, rc.accent.r, rc.accent.g, rc.accent.b, 0.22f);
    // The icon in the accent even when the card is inactive; the card greys out.
    expect_color(text_op(rc.icon).color, rc.accent.r, rc.accent.g, rc.accent.b, 1);
    // For Caps Lock off the two greys differ: the icon uses GREY and the card INACTIVE_GREY.
    const Rgb card = rc.active ? rc.accent : c::INACTIVE_GREY;
    const auto cards = rounded();
    ASSERT_EQ(cards.size(), 1u);
    expect_color(cards[0].color, card.r, card.g, card.b, 1);
    EXPECT_EQ(cards[0].rect.right, 392);
    // The card is 20 high around y = 19, and its radius of 10 makes the ends round.
    EXPECT_EQ(cards[0].rect.top, 9);
    EXPECT_EQ(cards[0].rect.bottom, 29);
    EXPECT_EQ(cards[0].radius_x, 10);
    // Dark value text on the card, light title at the left of the row.
    expect_color(text_op(rc.value).color, 0.04f, 0.04f, 0.04f, 1);
    expect_color(text_op(rc.title).color, c::PEARL.r, c::PEARL.g, c::PEARL.b, 1);
    EXPECT_EQ(text_op(rc.title).origin.x, 198);
  }
}

// The 14 is padding, 7 on each side, so the minimum of 34 applies until the text is wider than 20.
TEST_F(HudPainterTest, CardWidth) {
  // A narrow value gets the minimum card of 34; a wide one 14 + its width.
  ASSERT_TRUE(draw_hud(state, state.text, canvas, HudCapsLock{true}, POPUP, 1));
  EXPECT_FLOAT_EQ(rounded()[0].rect.width(), 34);
  canvas.reset();
  ASSERT_TRUE(draw_hud(state, state.text, canvas, HudShelfRejected{2048}, POPUP, 1));
  const float vw = width_of("Max 2048MB", "Geist Mono", 10.5f, 700);
  // Without this guard a narrow font could fall under the minimum, and the width formula below
  // would not apply.
  ASSERT_GT(vw, 20);
  EXPECT_NEAR(rounded()[0].rect.width(), 14 + vw, 1e-3);
  const auto& value = text_op("Max 2048MB");
  EXPECT_NEAR(value.origin.x, 392 - (14 + vw) + 7, 1e-3);
}

TEST_F(HudPainterTest, LongTitleIsCutBeforeTheCardAndNeverNarrowerThan40) {
  const std::string msg(200, 'x');
  ASSERT_TRUE(draw_hud(state, state.text, canvas, HudShelfError{msg}, POPUP, 1));
  const auto& title = text_op(msg);
  const float card_left = rounded()[0].rect.left;
  // The card is sized first and the title gets what remains, less a gap of 8, so a long message
  // can't push the value away.
  EXPECT_FLOAT_EQ(title.text_max_width, card_left - 198 - 8);
  // Asks for the format by the title's family, size and weight, which yields the cached one the
  // painter changed.
  auto format = get_text_format(state.text, "Geist", 12.5f, 600);
  ASSERT_TRUE(format);
  EXPECT_EQ((*format)->trimming(), gfx::Trimming::EllipsisCharacter);  // stays on the cached format
  // A narrow popup: the title box stays at 40.
  canvas.reset();
  // The card is at least 34 wide, so it begins at 116 or further left. Even from 100 that leaves
  // no more than 8 after the gap, and the minimum of 40 takes over.
  ASSERT_TRUE(draw_hud_card(state, state.text, canvas, 100, 150, 19, msg, "Gagal", c::INACTIVE_GREY, 1));
  EXPECT_FLOAT_EQ(text_op(msg).text_max_width, 40);
}

// 0.004 rounds to 0%, so the icon shows silence although the muted flag is off. The value keeps
// its normal colour and does not read Mute.
TEST_F(HudPainterTest, VolumeNearZeroShowsMutedIconButZeroPercent) {
  ASSERT_TRUE(draw_hud(state, state.text, canvas, HudVolume{0.004f, false}, POPUP, 1));
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"0%"}));
  EXPECT_EQ(canvas.count(OpKind::DrawLine), 4);  // the speaker with its diagonal
  // Speaker body and the track; no fill under 2 pixels.
  const auto r = rounded();
  ASSERT_EQ(r.size(), 2u);
  const float vw = width_of("0%", "Geist Mono", 11.5f, 600);
  // The track ends 10 before the right-aligned value, so it gets shorter as the text grows. It is
  // under 198 wide, and 0.004 of that is below one pixel, too little for a fill.
  expect_rect(r[1].rect, 194, 16.25f, 392 - vw - 10, 21.75f, 1e-3f);
  expect_color(r[1].color, 1, 1, 1, 0.2f);
  expect_color(text_op("0%").color, c::PEARL.r, c::PEARL.g, c::PEARL.b, 1);
}

// The fill turns green above 0.85. Muting hides it whatever the level. For 0.205f the product with
// 100 rounds to 20.5 in float and then to 21; in double it stays just below 20.5 and would give
// 20.
TEST_F(HudPainterTest, VolumeLevelColours) {
  struct Case {
    float level;
    bool muted;
    const char* value;
    Rgb fill;
    bool filled;
  };
  const Case cases[] = {
      {0.85f, false, "85%", c::PEARL, true},  {0.86f, false, "86%", c::GREEN, true},
      {0.5f, true, "Mute", c::RED, false},    {0.625f, false, "63%", c::PEARL, true},  // 62.5: halves away from zero
      {0.205f, false, "21%", c::PEARL, true},  // the change rule's percentage (f32), not 20
  };
  for (const auto& vc : cases) {
    SCOPED_TRACE(vc.value);
    canvas.reset();
    // Half opacity shows that the alpha reaches both the fill and the text.
    ASSERT_TRUE(draw_hud(state, state.text, canvas, HudVolume{vc.level, vc.muted}, POPUP, 0.5f));
    EXPECT_EQ(canvas.texts(), (std::vector<std::string>{vc.value}));
    const auto r = rounded();
    // The speaker body comes first, then the track, then the fill if there is one.
    ASSERT_EQ(r.size(), vc.filled ? 3u : 2u);
    if (vc.filled) {
      expect_color(r[2].color, vc.fill.r, vc.fill.g, vc.fill.b, 0.5f);
      // The fill is a plain share of the track and starts at the same edge.
      EXPECT_NEAR(r[2].rect.width(), r[1].rect.width() * vc.level, 1e-3);
      EXPECT_EQ(r[2].rect.left, r[1].rect.left);
    }
    // The value is in the level colour only when muted.
    const Rgb value_colour = vc.muted ? c::RED : c::PEARL;
    expect_color(text_op(vc.value).color, value_colour.r, value_colour.g, value_colour.b, 0.5f);
  }
}

// The colour follows the flags, not the number: 15% is green while charging and amber otherwise. A
// low battery keeps its red card, where the inactive rows above go grey.
TEST_F(HudPainterTest, Battery) {
  struct Case {
    HudBattery event;
    const char* title;
    Rgb accent;
  };
  const Case cases[] = {
      {{15, true, false}, "Mengisi daya", c::GREEN},
      {{12, false, true}, "Baterai rendah", c::RED},
      {{15, false, false}, "Daya baterai", c::AMBER},
  };
  for (const auto& bc : cases) {
    SCOPED_TRACE(bc.title);
    canvas.reset();
    ASSERT_TRUE(draw_hud(state, state.text, canvas, bc.event, POPUP, 1));
    EXPECT_EQ(canvas.texts(), (std::vector<std::string>{bc.title, std::to_string(bc.event.percent) + "%"}));
    const auto gauge = canvas.ops_of(OpKind::StrokeEllipse);
    ASSERT_EQ(gauge.size(), 1u);
    // The gauge replaces the icon disc. It sits 10 inside the content edge and is smaller, so the
    // title starts at 194 instead of 198.
    EXPECT_EQ(gauge[0].center, (gfx::Point{178, 19}));
    EXPECT_EQ(gauge[0].radius_x, 7.5f);
    expect_color(rounded()[0].color, bc.accent.r, bc.accent.g, bc.accent.b, 1);
    EXPECT_EQ(text_op(bc.title).origin.x, 194);
  }
}

TEST_F(HudPainterTest, Prayer) {
  state.wave_phase = 0;  // s = 0.5
  ASSERT_TRUE(draw_hud(state, state.text, canvas, HudPrayer{"Maghrib", "18:05"}, PRAYER_POPUP, 1));
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"Maghrib", "Saatnya shalat", "18:05"}));
  const auto discs = canvas.ops_of(OpKind::FillEllipse);
  // The order matters: the halo lies beneath, and the black disc must cover the gold to leave a
  // crescent.
  ASSERT_EQ(discs.size(), 3u);  // halo, gold disc, black cut
  EXPECT_EQ(discs[0].center, (gfx::Point{166, 27}));
  EXPECT_FLOAT_EQ(discs[0].radius_x, 12.9f);
  expect_color(discs[0].color, c::GOLD.r, c::GOLD.g, c::GOLD.b, 0.24f);
  EXPECT_EQ(discs[1].radius_x, 8);
  // The cut has moved right by 0.42 and up by 0.22 of the radius 8: 166 + 3.36 and 27 - 1.76.
  EXPECT_EQ(discs[2].center, (gfx::Point{169.36f, 25.24f}));
  EXPECT_EQ(discs[2].color, (gfx::Color{0, 0, 0, 1}));
  EXPECT_EQ(text_op("Maghrib").origin, (gfx::Point{184, 11}));
  EXPECT_EQ(text_op("Saatnya shalat").origin, (gfx::Point{184, 29}));
  expect_color(text_op("Saatnya shalat").color, c::DUSK.r, c::DUSK.g, c::DUSK.b, 1);
  const float tw = width_of("18:05", "Geist Mono", 15, 700);
  // The time is aligned to the right content edge, so its start depends on the measured width.
  EXPECT_NEAR(text_op("18:05").origin.x, 406 - tw, 1e-3);
}

// The black disc stays opaque while the gold fades; a translucent one would let the gold show
// through and lose the crescent. There is no halo here, so the gold disc comes first.
TEST_F(HudPainterTest, GlowDotBlackIgnoresAlpha) {
  ASSERT_TRUE(draw_glow_dot(canvas, 10, 10, 0.3f));
  const auto discs = canvas.ops_of(OpKind::FillEllipse);
  expect_color(discs[0].color, c::GOLD.r, c::GOLD.g, c::GOLD.b, 0.3f);
  EXPECT_EQ(discs[1].color, (gfx::Color{0, 0, 0, 1}));
  EXPECT_EQ(ok_text(), std::string("OK"));
}

// A HUD without one of its parts is not acceptable, so any failed brush ends the draw with an
// error, unlike the gradients of the glows.
TEST_F(HudPainterTest, FailuresEndThePainter) {
  // The row asks for at least six solid brushes. If it ever needs fewer, the last rounds would not
  // reach their failure and the draw would succeed, so this bound has to follow the painter.
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    canvas.reset();
    canvas.inject_failure(gfx::FailPoint::SolidBrush, nth);
    EXPECT_FALSE(draw_hud(state, state.text, canvas, HudCapsLock{true}, POPUP, 1));
  }
  canvas.reset();
  // This failure is armed in the text factory, not the canvas, to cover errors that arise while
  // measuring text.
  state.text.text_factory->inject_failure(gfx::TextFailPoint::Layout);
  EXPECT_FALSE(draw_hud(state, state.text, canvas, HudPrayer{"Isya", "19:10"}, PRAYER_POPUP, 1));
}

}  // namespace
}  // namespace qn::notch
