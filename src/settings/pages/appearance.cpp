/*
 * Draws the settings page where the user shapes the pill: a live preview on top, then cards for
 * the display mode, the sizes and the border. The cards edit the page's working config in place,
 * and that config is the only state they share with the preview. Since the preview is drawn before
 * the cards, a change made in a card shows in it from the next frame on. Which size preset or
 * border width is selected is not stored but worked out each frame from the plain numbers, so
 * sliders and segments cannot disagree.
 */
#include "settings/pages/appearance.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "clock/clock_text.h"
#include "settings/layout.h"
#include "settings/widgets.h"

namespace qn::settings {
namespace {

// Choosing a preset writes all five numbers, but size_preset() recognises one by width, height and
// font size alone.
struct SizePreset {
  const char* label;
  float width, height, font_size, radius_bottom, flare;
};
// The order is shared with the ids in PRESET_SEGMENTS and the result of size_preset(), so a new
// entry has to be added in both tables at the same position.
constexpr std::array<SizePreset, 3> SIZE_PRESETS{{
    {"Ringkas", 110.0f, 26.0f, 12.5f, 10.0f, 8.0f},
    {"Standar", 132.0f, 30.0f, 13.5f, 12.0f, 10.0f},
    {"Lebar", 160.0f, 34.0f, 14.5f, 14.0f, 12.0f},
}};
// One past the last index of SIZE_PRESETS and equal to the id of "Kustom"; it has to move up when
// a preset is added.
constexpr size_t CUSTOM_PRESET = 3;

constexpr std::array<SegmentOption, 4> PRESET_SEGMENTS{{{0, "Ringkas"}, {1, "Standar"}, {2, "Lebar"}, {3, "Kustom"}}};
// Indexed by the segment ids of BORDER_SEGMENTS; border_width_segment() maps a width back to the
// same index.
constexpr std::array<float, 3> BORDER_WIDTHS{0.75f, 1.0f, 1.5f};
constexpr std::array<SegmentOption, 3> BORDER_SEGMENTS{{{0, "0.75"}, {1, "1.0"}, {2, "1.5"}}};

constexpr ImU32 BLUETOOTH_LOW = rgb(250, 92, 92);
constexpr ImU32 BLUETOOTH_OK = rgb(76, 141, 255);

ImDrawList* draw_list() { return ImGui::GetWindowDrawList(); }

// One compact item of the preview pill: its text, font and colour, and the width it takes.
struct PreviewItem {
  enum class Kind { Laptop, Date, Clock, Bluetooth } kind;
  std::string text;
  float size;
  Family family;
  ImU32 colour;
  ImVec2 extent;
  // The text's width plus the room its icon takes; the stage centres and spaces the items by this
  // number.
  float width;
};

// The items come back in the order they are drawn, left to right. Switched-off items are left out,
// so the result may be empty.
std::vector<PreviewItem> preview_items(const app::AppConfig& c, const app::PowerReading& power, const CivilTime& now) {
  // The pill's text grows with the font size until the height no longer allows it.
  const float f = std::min(c.height * 0.65f, c.font_size);
  // Battery and date text follow the clock's size f but stop shrinking at 10 and 10.5. With height
  // 22 and font size 20, f is 14.3, giving 12.8 and 13.3; with font size 10 both floors apply.
  const float small = std::max(f - 1.5f, 10.0f);
  const float date = std::max(f - 1.0f, 10.5f);
  std::vector<PreviewItem> items;
  auto add = [&](PreviewItem::Kind kind, std::string text, float size, Family family, ImU32 colour, float extra) {
    const ImVec2 ext = text_size(text, size, family);
    items.push_back({kind, std::move(text), size, family, colour, ext, ext.x + extra});
  };
  if (c.show_laptop_battery) {
    // Without a laptop battery the preview still shows what the pill would look like on one.
    const int percent = power.laptop_charging == app::NO_LAPTOP_BATTERY ? 84 : power.laptop_percent;
    // The 18 extra covers the ring: its text starts 16 after the item's left edge, which leaves 2
    // spare at the end.
    add(PreviewItem::Kind::Laptop, fmt::format("{}%", percent), small, Family::Proportional, DIMMED_TEXT, 18.0f);
  }
  if (c.show_date) {
    add(PreviewItem::Kind::Date, clock::short_date_text(clock::local_date_time(now)), date, Family::Proportional,
        DIMMED_TEXT, 0.0f);
  }
  if (c.show_clock) {
    add(PreviewItem::Kind::Clock, clock::clock_text(now.hour, now.minute, c.clock_24h), f, Family::Mono, LIGHT_TEXT,
        0.0f);
  }
  if (c.show_bluetooth_battery) {
    // Without a Bluetooth device a sample of 92 is shown, so the switch still has a visible effect
    // in the preview.
    const int percent = power.bluetooth_present ? power.bluetooth_percent : 92;
    add(PreviewItem::Kind::Bluetooth, fmt::format("{}%", percent), small, Family::Proportional,
        percent < 16 ? BLUETOOTH_LOW : BLUETOOTH_OK, 18.0f);
  }
  return items;
}

// The band is the upper half of a circle drawn as ten short lines: y grows downwards, so angles
// from PI to 2 PI lie above the centre. The two ear cups sit symmetrically about x + 6.5, and the
// whole glyph ends near x + 12.7, clear of the text at x + 17.5.
void draw_headphones(ImDrawList* dl, float x, float cy, ImU32 colour) {
  constexpr float PI = 3.14159265358979f;
  const ImVec2 c(x + 6.5f, cy + 0.5f);
  for (int i = 0; i < 10; ++i) {
    const float a0 = PI + static_cast<float>(i) * PI / 10.0f;
    const float a1 = PI + static_cast<float>(i + 1) * PI / 10.0f;
    draw_line(dl, ImVec2(c.x + 5.0f * std::cos(a0), c.y + 5.0f * std::sin(a0)),
              ImVec2(c.x + 5.0f * std::cos(a1), c.y + 5.0f * std::sin(a1)), colour, 1.35f);
  }
  fill_rect(dl, ImVec2(x + 0.3f, cy - 0.2f), ImVec2(x + 3.3f, cy + 4.8f), colour, 1.3f);
  fill_rect(dl, ImVec2(x + 9.7f, cy - 0.2f), ImVec2(x + 12.7f, cy + 4.8f), colour, 1.3f);
}

void draw_preview_stage(const app::AppConfig& c, const app::PowerReading& power, const CivilTime& now) {
  ImDrawList* dl = draw_list();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect stage(at, ImVec2(at.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f), at.y + 68.0f));
  (void)interact("preview stage", "preview stage", stage, false);
  // Everything on the stage is drawn at absolute positions, so this reserves its space in the
  // layout; without it the card would not grow to hold the stage.
  ImGui::Dummy(stage.GetSize());
  fill_rect(dl, stage.Min, stage.Max, rgb(16, 16, 18), 11.0f);
  stroke_rect(dl, stage.Min, stage.Max, premultiplied(22, 22, 24, 22), 11.0f, 1.0f);

  const std::vector<PreviewItem> items = preview_items(c, power, now);
  float total = 0.0f;
  for (const auto& item : items) total += item.width;
  // A gap of 9 between neighbours. The empty check matters because size() - 1 is unsigned and
  // would wrap to a huge number.
  if (!items.empty()) total += 9.0f * static_cast<float>(items.size() - 1);
  // The configured width is a minimum: content 109 wide needs 139 with 15 of margin at either end,
  // so a 132 pill grows to 139. The next line then caps it to the stage.
  float pill_w = items.empty() ? c.width : std::max(c.width, total + 30.0f);
  pill_w = std::min(pill_w, stage.GetWidth() - 28.0f);
  // The stage is 68 high, so the cap is 52, above the height slider's maximum of 48.
  const float pill_h = std::min(c.height, stage.GetHeight() - 16.0f);
  const bool floating = c.mode == app::NotchMode::Floating;
  const float left = stage.GetCenter().x - pill_w * 0.5f;
  const float top = stage.Min.y + (floating ? 9.0f : 0.0f);
  const ImVec2 pmin(left, top);
  const ImVec2 pmax(left + pill_w, top + pill_h);
  // A floating pill gets fully round ends and ignores radius_bottom. The classic one has square
  // top corners, flush with the stage's top edge, and its bottom radius is held to half the
  // height.
  const Radii radii = floating ? Radii::all(pill_h * 0.5f)
                               : Radii{0.0f, 0.0f, std::min(c.radius_bottom, pill_h * 0.5f),
                                       std::min(c.radius_bottom, pill_h * 0.5f)};
  fill_rect(dl, pmin, pmax, BLACK, radii);
  if (c.thin_border) {
    // Limited to the slider's own range for drawing only; the config keeps its value. An opacity
    // of 0.08 gives an alpha of 20.
    const float opacity = std::clamp(c.border_opacity, 0.05f, 0.5f);
    const int alpha = std::clamp(static_cast<int>(std::round(opacity * 255.0f)), 0, 255);
    // Inside the pill: the stroke's outer edge lies on the pill's edge.
    const float inset = c.border_width * 0.5f;
    stroke_rect(dl, ImVec2(pmin.x + inset, pmin.y + inset), ImVec2(pmax.x - inset, pmax.y - inset),
                rgba(255, 255, 255, alpha), radii, c.border_width);
  }

  const float cy = top + pill_h * 0.5f;
  // Centred by the content's width, not the pill's, so the items stay in the middle whether the
  // pill is wider or has been capped.
  float x = stage.GetCenter().x - total * 0.5f;
  // Nothing is clipped to the pill: an item too wide for it shows past its ends.
  for (const auto& item : items) {
    switch (item.kind) {
      case PreviewItem::Kind::Laptop:
        stroke_circle(dl, ImVec2(x + 6.0f, cy), 5.0f, ACCENT, 1.8f);
        draw_text(dl, item.text, ImVec2(x + 16.0f, cy), Anchor::LeftCenter, item.size, item.colour, item.family);
        break;
      case PreviewItem::Kind::Date:
      case PreviewItem::Kind::Clock:
        draw_text(dl, item.text, ImVec2(x, cy), Anchor::LeftCenter, item.size, item.colour, item.family);
        break;
      case PreviewItem::Kind::Bluetooth:
        draw_headphones(dl, x, cy, item.colour);
        draw_text(dl, item.text, ImVec2(x + 17.5f, cy), Anchor::LeftCenter, item.size, item.colour, item.family);
        break;
    }
    // The same 9 as in the total above; if the two differ, the row is no longer centred.
    x += item.width + 9.0f;
  }
}

void card_display_mode(app::NotchMode& mode) {
  label("Mode notch", 14.0f, LIGHT_TEXT);
  add_space(10.0f);
  // Two cards with a gap of 12: 400 available gives 194 each. Below 252 the minimum of 120 takes
  // over and the pair is wider than the space.
  const float cw = std::max((ImGui::GetContentRegionAvail().x - 12.0f) / 2.0f, 120.0f);
  Row row(98.0f, 12.0f);
  if (mode_card_at("Classic", "Menyatu dengan bezel atas", false, mode == app::NotchMode::Classic,
                   row.left(ImVec2(cw, 98.0f)))) {
    mode = app::NotchMode::Classic;
  }
  // Selected by the value after the first card's click, so both never show selected at once.
  if (mode_card_at("Floating", "Kapsul pill 100% bulat", true, mode == app::NotchMode::Floating,
                   row.left(ImVec2(cw, 98.0f)))) {
    mode = app::NotchMode::Floating;
  }
}

void card_sizes(app::AppConfig& c) {
  label("Ukuran notch", 14.0f, LIGHT_TEXT);
  add_space(10.0f);
  // Clicking "Kustom" changes no number, so the selection falls back to whichever preset the sizes
  // still match.
  if (auto chosen = segmented_control(PRESET_SEGMENTS, size_preset(c))) {
    // "Kustom" is where the sliders lead, not a set of values.
    if (static_cast<size_t>(*chosen) < SIZE_PRESETS.size()) {
      const SizePreset& p = SIZE_PRESETS[static_cast<size_t>(*chosen)];
      c.width = p.width;
      c.height = p.height;
      c.font_size = p.font_size;
      c.radius_bottom = p.radius_bottom;
      // No slider in this card changes the flare, so custom sizes keep the one already set.
      c.flare = p.flare;
    }
  }
  add_space(16.0f);
  const float cw = std::max((ImGui::GetContentRegionAvail().x - 16.0f) / 2.0f, 120.0f);
  // The sliders come after the preset choice, so they already show the new numbers in the frame of
  // the click.
  columns({[&] { slider_row("Lebar minimum", c.width, 88.0f, 240.0f, 1.0f, "px"); },
           [&] { slider_row("Tinggi", c.height, 22.0f, 48.0f, 1.0f, "px"); }},
          cw, 16.0f, 44.0f);
  add_space(10.0f);
  columns({[&] { slider_row("Ukuran font", c.font_size, 10.0f, 20.0f, 0.5f, "px"); },
           [&] { slider_row("Sudut bawah", c.radius_bottom, 6.0f, 20.0f, 1.0f, "px"); }},
          cw, 16.0f, 44.0f);
}

void card_border(app::AppConfig& c) {
  toggle_row("Border tipis", "Garis hairline halus di tepi luar notch agar tetap terlihat di latar gelap.",
             c.thin_border);
  if (c.thin_border) row_divider(14.0f);
  // The columns share the card's width with an 18-point gap between them. (18 on top of the row's
  // item spacing would push the right column 10 points past the card's other rows.)
  const float cw = std::max((ImGui::GetContentRegionAvail().x - 18.0f) / 2.0f, 140.0f);
  const float gap = 18.0f;
  columns({[&] {
             label("Ketebalan", 12.5f, DIMMED_TEXT);
             add_space(4.0f);
             // Written only on a click: a stored width of 1.2 shows as "1.5" but stays 1.2 until a
             // segment is chosen.
             if (auto chosen = segmented_control(BORDER_SEGMENTS, border_width_segment(c.border_width))) {
               c.border_width = BORDER_WIDTHS[static_cast<size_t>(*chosen)];
             }
           },
           [&] {
             add_space(4.0f);
             // In whole percent; the stored fraction is rewritten only when the slider moves.
             float percent = std::round(c.border_opacity * 100.0f);
             if (slider_row("Opasitas garis", percent, 5.0f, 50.0f, 1.0f, "%")) c.border_opacity = percent / 100.0f;
           }},
          cw, gap, 56.0f);
}

}  // namespace

void live_preview(const app::AppConfig& c, const app::PowerReading& power, const CivilTime& now) {
  card_frame([&](float) {
    // The configured size, which can differ from the drawn pill when its content is wider or the
    // stage caps it.
    const std::string summary = fmt::format("{} · {:.0f} × {:.0f} px",
                                            c.mode == app::NotchMode::Floating ? "Floating Pill" : "Classic", c.width,
                                            c.height);
    {
      Row row(std::max(text_size("Pratinjau langsung", 13.5f).y, text_size(summary, 11.5f, Family::Mono).y));
      const float cy = row.rect().GetCenter().y;
      draw_text(draw_list(), "Pratinjau langsung", ImVec2(row.rect().Min.x, cy), Anchor::LeftCenter, 13.5f,
                LIGHT_TEXT);
      draw_text(draw_list(), summary, ImVec2(row.rect().Max.x, cy), Anchor::RightCenter, 11.5f, GREY_TEXT,
                Family::Mono);
    }
    add_space(10.0f);
    draw_preview_stage(c, power, now);
  });
}

// The bottom radius and flare are not compared, so moving the corner slider keeps the preset
// selected. One font step does not: 13.5 to 14 is off by 0.5, more than the tolerance, and gives
// "Kustom".
size_t size_preset(const app::AppConfig& c) {
  for (size_t i = 0; i < SIZE_PRESETS.size(); ++i) {
    const SizePreset& p = SIZE_PRESETS[i];
    if (std::fabs(c.width - p.width) < 0.25f && std::fabs(c.height - p.height) < 0.25f &&
        std::fabs(c.font_size - p.font_size) < 0.25f) {
      return i;
    }
  }
  return CUSTOM_PRESET;
}

size_t border_width_segment(float w) {
  // The first two ranges overlap between 0.85 and 0.9, and the order decides: 0.87 is within 0.15
  // of both and counts as "0.75".
  if (std::fabs(w - 0.75f) < 0.15f) return 0;
  if (std::fabs(w - 1.0f) < 0.15f) return 1;
  return 2;
}

// The clock service must be present, as it is used without a check; reading it each frame keeps
// the preview's time and date current.
void draw_appearance_page(PageContext& page) {
  app::AppConfig& c = page.working;
  live_preview(c, page.power, page.app.services.clock->local_now());
  add_space(14.0f);
  card_frame([&](float) { card_display_mode(c.mode); });
  add_space(14.0f);
  card_frame([&](float) { card_sizes(c); });
  add_space(14.0f);
  card_frame([&](float) { card_border(c); });
}

void draw_appearance_icon(ImDrawList* dl, ImVec2 c) {
  stroke_circle(dl, c, 5.5f, WHITE, 1.45f);
  fill_circle(dl, ImVec2(c.x + 1.8f, c.y), 2.0f, WHITE);
}

}  // namespace qn::settings
