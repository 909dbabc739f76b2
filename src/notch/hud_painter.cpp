/*
 * Paints one popup event, choosing the layout by its kind. draw_hud first asks row_content for the
 * icon, texts and colour of the shared row, then tries volume, battery and prayer, which get no
 * row content. The shared row and the battery layout both end in draw_hud_card, which places the
 * title and the coloured value card. Each failed brush, layout or icon goes back to the caller
 * through QN_TRY, and whatever was painted before the failure stays on the canvas.
 */
#include "notch/hud_painter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/numeric.h"
#include "notch/icons.h"
#include "notch/palette.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

using namespace palette;

// The strings are owned because several are formatted on the spot, while draw_hud_row only takes
// views; the content must therefore outlive that call. With active false the value card turns
// grey, but the icon and its halo keep the accent.
struct RowContent {
  std::string icon, title, value;
  Rgb accent;
  bool active = true;
};

// Inherits the call operator of every lambda and brings them into one overload set, so that
// std::visit can pick one by the event's type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The content of the kinds that use the shared row; none for volume, battery and prayer.
std::optional<RowContent> row_content(const HudEvent& event) {
  // The generic lambda at the end is chosen only when no lambda names the type exactly. A new
  // event kind therefore compiles without a row of its own and paints nothing until it is handled
  // here or in draw_hud.
  return std::visit(
      Overloaded{
          [](const HudCapsLock& e) -> std::optional<RowContent> {
            return e.on ? RowContent{"A↑", "Caps Lock", "ON", AMBER, true}
                        : RowContent{"A↑", "Caps Lock", "OFF", GREY, false};
          },
          [](const HudBluetooth& e) -> std::optional<RowContent> {
            // The disconnected case is settled first, so a percentage still held by the event is
            // not shown.
            if (!e.connected) return RowContent{"BT", "Bluetooth terputus", "OFF", RED, false};
            return RowContent{"BT", "Bluetooth tersambung", e.percent ? fmt::format("{}%", *e.percent) : ok_text(),
                              BLUE, true};
          },
          [](const HudDevice& e) -> std::optional<RowContent> {
            return e.connected ? RowContent{"⚡", "Perangkat tersambung", "USB", GREEN, true}
                               : RowContent{"⚡", "Perangkat terputus", "OUT", RED, false};
          },
          [](const HudShelfReceived& e) -> std::optional<RowContent> {
            return RowContent{"↓", fmt::format("{} · {}", e.sender, e.label), shelf::format_size(e.bytes), GREEN, true};
          },
          [](const HudShelfRejected& e) -> std::optional<RowContent> {
            return RowContent{"!", "File terlalu besar", fmt::format("Max {}MB", e.max_mb), ALERT_RED, false};
          },
          [](const HudShelfSent& e) -> std::optional<RowContent> {
            return RowContent{"↑", fmt::format("Terkirim ke {}", e.target), fmt::format("{} file", e.count), GREEN,
                              true};
          },
          [](const HudShelfError& e) -> std::optional<RowContent> {
            return RowContent{"!", e.msg, "Gagal", ALERT_RED, false};
          },
          [](const HudTimerDone& e) -> std::optional<RowContent> {
            return RowContent{"⏱", e.label, "00:00", TIMER_AMBER, true};
          },
          [](const auto&) -> std::optional<RowContent> { return std::nullopt; },
      },
      event);
}

// The value text is laid out before the bar because its measured width decides where the bar ends.
[[nodiscard]] gfx::Status draw_volume(const NotchState& state, TextContext& texts, gfx::Canvas& canvas,
                                      const HudVolume& e, float left, float right, float cy, float a,
                                      const gfx::Brush& text_brush, const gfx::Brush& dim) {
  // A level under 0.01 gets the muted speaker even without mute, while the text still gives the
  // percentage: 0.004 shows the struck-out icon beside 0%.
  QN_TRY(draw_speaker_icon(canvas, left + 8, cy, e.muted || e.level < 0.01f, a));
  const std::string value =
      e.muted ? std::string("Mute") : fmt::format("{}%", volume_percent(e.level));
  auto laid = lay_out(texts, value, "Geist Mono", 11.5f, 600, 44, 18);
  QN_TRY(laid);
  const float vw = laid->extent.width, vh = laid->extent.height;

  // Mute wins over the level. Without mute, green starts just above 0.85, so exactly 0.85f stays
  // pearl.
  Rgb level_colour = PEARL;
  if (e.muted) level_colour = RED;
  else if (e.level > 0.85f) level_colour = GREEN;
  auto level_brush = solid(canvas, level_colour, a);
  QN_TRY(level_brush);

  // The bar starts 26 to the right of the content edge, clear of the speaker, and stops 10 before
  // the text. With left 16, right 300 and a text 30 wide it runs from 42 to 260, and a level of
  // 0.5 fills 109 of its 218.
  const gfx::Rect track{left + 26, cy - 2.75f, right - vw - 10, cy + 2.75f};
  canvas.fill_rounded_rect(track, 2.75f, 2.75f, dim);
  const float fill = track.width() * (e.muted ? 0.0f : e.level);
  // A fill of 2 pixels or less is left out, being too narrow for the rounded ends; mute makes the
  // fill 0 and so leaves only the dim track.
  if (fill > 2) canvas.fill_rounded_rect({track.left, track.top, track.left + fill, track.bottom}, 2.75f, 2.75f,
                                         *level_brush);
  canvas.draw_text(laid->layout, {right - vw, cy - vh / 2 - 0.5f}, e.muted ? *level_brush : text_brush);
  return {};
}

// The gauge picks its colour from the percentage alone or from charging, whereas title and card
// follow the event's low flag. At 50 %, neither charging nor low, the gauge is green and the card
// amber.
[[nodiscard]] gfx::Status draw_battery(const NotchState& state, TextContext& texts, gfx::Canvas& canvas,
                                       const HudBattery& e, float left, float right, float cy, float alpha) {
  QN_TRY(draw_battery_icon(canvas, left + 10, cy, 7.5f, e.percent, e.charging, alpha));
  // Charging is tested before low here and for the accent, so a nearly empty battery on power
  // reads as charging, in green.
  const char* title = e.charging ? "Mengisi daya" : e.low ? "Baterai rendah" : "Daya baterai";
  const Rgb accent = e.charging ? GREEN : e.low ? RED : AMBER;
  return draw_hud_card(state, texts, canvas, left + 26, right, cy, title, fmt::format("{}%", e.percent), accent, alpha);
}

[[nodiscard]] gfx::Status draw_prayer(const NotchState& state, TextContext& texts, gfx::Canvas& canvas,
                                      const HudPrayer& e, float left, float right, float cy, float a, float alpha,
                                      const gfx::Brush& text_brush) {
  // Maps the sine from -1..1 to 0..1, which makes the halo breathe with wave_phase: its opacity
  // moves between 0.18 and 0.30 and its radius between 12 and 13.8.
  const float s = 0.5f + 0.5f * std::sin(0.85f * state.wave_phase);
  auto halo = solid(canvas, GOLD, clamp01((0.18f + 0.12f * s) * alpha));
  QN_TRY(halo);
  const float halo_r = 12 + 1.8f * s;
  canvas.fill_ellipse({left + 12, cy}, halo_r, halo_r, *halo);
  // Painted after the halo so that the crescent lies on top of it.
  QN_TRY(draw_glow_dot(canvas, left + 12, cy, alpha));

  auto name = lay_out(texts, e.name, "Geist", 15, 700, 140, 20);
  QN_TRY(name);
  auto subtitle = lay_out(texts, "Saatnya shalat", "Geist", 11.5f, 400, 140, 16);
  QN_TRY(subtitle);
  auto time = lay_out(texts, e.time, "Geist Mono", 15, 700, 64, 20);
  QN_TRY(time);
  auto subtitle_brush = solid(canvas, DUSK, a);
  QN_TRY(subtitle_brush);

  // Name and subtitle are stacked around the centre line at fixed offsets, while the time is
  // placed by its measured width so that it ends exactly at the right edge.
  canvas.draw_text(name->layout, {left + 30, cy - 16}, text_brush);
  canvas.draw_text(subtitle->layout, {left + 30, cy + 2}, *subtitle_brush);
  canvas.draw_text(time->layout, {right - time->extent.width, cy - time->extent.height / 2 - 0.5f}, text_brush);
  return {};
}

}  // namespace

[[nodiscard]] gfx::Status draw_hud(const NotchState& state, TextContext& texts, gfx::Canvas& canvas,
                                   const HudEvent& event, const NotchGeometry& g, float alpha) {
  // The clamped value serves the brushes used at full strength. The raw alpha is passed on as
  // well, since the callees scale it first and clamp afterwards: an alpha of 1.5 makes the dim
  // brush 0.3, not 0.2.
  const float a = clamp01(alpha);
  auto text_brush = solid(canvas, PEARL, a);
  QN_TRY(text_brush);
  auto dim = solid(canvas, {1, 1, 1}, clamp01(0.2f * alpha));
  QN_TRY(dim);
  const float left = g.left + 16, right = g.right - 16;
  // A geometry whose bottom lies above its top counts as having no height, which puts the centre
  // line on the top edge.
  const float cy = g.top + std::max(g.bottom - g.top, 0.0f) / 2;

  if (auto row = row_content(event))
    return draw_hud_row(state, texts, canvas, left, right, cy, row->icon, row->title, row->value, row->accent,
                        row->active, alpha);
  if (const auto* v = std::get_if<HudVolume>(&event))
    return draw_volume(state, texts, canvas, *v, left, right, cy, a, *text_brush, *dim);
  if (const auto* b = std::get_if<HudBattery>(&event))
    return draw_battery(state, texts, canvas, *b, left, right, cy, alpha);
  if (const auto* p = std::get_if<HudPrayer>(&event))
    return draw_prayer(state, texts, canvas, *p, left, right, cy, a, alpha, *text_brush);
  // Every present kind has returned by now; only a kind without a painter would get here, and it
  // counts as success.
  return {};
}

// The icon sits in a halo 22 wide starting at the left edge, and the title begins at left + 30,
// which leaves a gap of 8 between them.
[[nodiscard]] gfx::Status draw_hud_row(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, float left,
                                       float right, float cy, std::string_view icon, std::string_view title,
                                       std::string_view value, Rgb accent, bool active, float alpha) {
  auto halo = solid(canvas, accent, clamp01(0.22f * alpha));
  QN_TRY(halo);
  auto icon_brush = solid(canvas, accent, clamp01(alpha));
  QN_TRY(icon_brush);
  canvas.fill_ellipse({left + 11, cy}, 11, 11, *halo);
  auto laid = lay_out(texts, icon, "Geist", 10.5f, 700, 24, 18);
  QN_TRY(laid);
  // Half the measured extent is taken off the halo's centre, so icons of different widths stay
  // centred in it.
  canvas.draw_text(laid->layout, {left + 11 - laid->extent.width / 2, cy - laid->extent.height / 2 - 0.5f},
                   *icon_brush);
  return draw_hud_card(state, texts, canvas, left + 30, right, cy, title, value, active ? accent : INACTIVE_GREY,
                       alpha);
}

// Works from right to left: the value's width sets the card's width, and the card's left edge sets
// the room for the title. With left 46, right 284 and a value 30 wide, the card is 44 wide from
// 240, and the title gets 240 - 46 - 8 = 186.
[[nodiscard]] gfx::Status draw_hud_card(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, float left,
                                        float right, float cy, std::string_view title, std::string_view value, Rgb card,
                                        float alpha) {
  const float e = clamp01(alpha);
  auto title_brush = solid(canvas, PEARL, e);
  QN_TRY(title_brush);
  auto card_brush = solid(canvas, card, e);
  QN_TRY(card_brush);
  auto value_brush = solid(canvas, {0.04f, 0.04f, 0.04f}, e);
  QN_TRY(value_brush);

  auto value_laid = lay_out(texts, value, "Geist Mono", 10.5f, 700, 48, 16);
  QN_TRY(value_laid);
  const float vw = value_laid->extent.width, vh = value_laid->extent.height;
  // Leaves 7 of padding on each side of the value, but never goes below 34, so short values share
  // one card size: a value 15 wide would need 29 and gets 34.
  const float card_width = std::max(14 + vw, 34.0f);
  const float card_left = right - card_width;

  // The trimming stays on the cached format for every later user of it.
  auto title_format = get_text_format(texts, "Geist", 12.5f, 600);
  QN_TRY(title_format);
  set_ellipsis_trimming(**title_format);
  // The floor of 40 keeps the layout width positive when the card leaves little or no room.
  auto title_layout = create_text_layout(texts, title, **title_format, std::max(card_left - left - 8, 40.0f), 20);
  QN_TRY(title_layout);
  const TextExtent t = text_extent(*title_layout);

  // The title goes first so that the card covers it where the minimum width makes them overlap;
  // the value has to come after the card.
  canvas.draw_text(*title_layout, {left, cy - t.height / 2 - 0.5f}, *title_brush);
  canvas.fill_rounded_rect({card_left, cy - 10, right, cy + 10}, 10, 10, *card_brush);
  canvas.draw_text(value_laid->layout, {card_left + (card_width - vw) / 2, cy - vh / 2 - 0.5f}, *value_brush);
  return {};
}

// The black disc is shifted right and up and reaches past the gold one's right side, which leaves
// the crescent on the left. Only the gold fades with alpha; the black also hides any halo already
// painted beneath it.
[[nodiscard]] gfx::Status draw_glow_dot(gfx::Canvas& canvas, float x, float y, float alpha) {
  auto gold = solid(canvas, GOLD, clamp01(alpha));
  QN_TRY(gold);
  auto black = canvas.create_solid_brush({0, 0, 0, 1});
  QN_TRY(black);
  canvas.fill_ellipse({x, y}, 8, 8, *gold);
  canvas.fill_ellipse({x + 3.36f, y - 1.76f}, 6.56f, 6.56f, *black);
  return {};
}

}  // namespace qn::notch
