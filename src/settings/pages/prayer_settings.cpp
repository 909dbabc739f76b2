#include "settings/pages/prayer_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "app/flags.h"
#include "settings/layout.h"
#include "settings/widgets.h"

namespace qn::settings {
namespace {

ImDrawList* draw_list() { return ImGui::GetWindowDrawList(); }

void card_prayer_today(const clock::PrayerState& preview) {
  if (std::holds_alternative<clock::PrayerLoading>(preview)) {
    label("Mengambil jadwal shalat dari Aladhan API...", 12.5f, GREY_TEXT);
    return;
  }
  if (const auto* error = std::get_if<clock::PrayerError>(&preview)) {
    label(error->message, 12.5f, ERROR_TEXT, Family::Proportional, ImGui::GetContentRegionAvail().x);
    return;
  }
  const auto& ready = std::get<clock::PrayerReady>(preview);
  const float tile_w = std::max((ImGui::GetContentRegionAvail().x - 24.0f) / 5.0f, 52.0f);
  Row row(50.0f, 6.0f);
  // The schedule as it stands: the coming prayer is the notch's to mark, not the preview's.
  for (const clock::PrayerTime& t : ready.times) {
    const ImRect tile = row.left(ImVec2(tile_w, 50.0f));
    fill_rect(draw_list(), tile.Min, tile.Max, CONTROL_FILL, 10.0f);
    const float cx = tile.GetCenter().x;
    draw_text(draw_list(), t.name, ImVec2(cx, tile.Min.y + 16.0f), Anchor::Center, 11.5f, DIMMED_TEXT);
    draw_text(draw_list(), fmt::format("{:02}:{:02}", t.hour, t.minute), ImVec2(cx, tile.Max.y - 15.0f),
              Anchor::Center, 13.0f, LIGHT_TEXT, Family::Mono);
  }
}

void city_chips(app::AppConfig& c) {
  Flow flow(6.0f);
  for (const char* city : QUICK_PICK_CITIES) {
    const ImVec2 size(text_size(city, 12.0f).x + 20.0f, 28.0f);
    const ImRect chip = flow.next(size);
    const Interaction in = interact(city, city, chip);
    // Even a click on the selected chip sets all three, which turns automatic location off.
    if (in.clicked) {
      c.prayer_auto_location = false;
      c.prayer_city = city;
      c.prayer_country = "Indonesia";
    }
    const bool selected = city_chip_selected(c, city);
    fill_rect(draw_list(), chip.Min, chip.Max, selected ? LIGHT_TEXT : in.hovered ? CONTROL_PRESSED : CONTROL_FILL,
              14.0f);
    draw_text(draw_list(), city, chip.GetCenter(), Anchor::Center, 12.0f, selected ? DARK_TEXT : DIMMED_TEXT);
  }
}

// A label over its text field; typing in it switches automatic location off.
void manual_field(const char* caption, const char* id, std::string& text, bool& auto_location, float area_w) {
  label(caption, 12.0f, DIMMED_TEXT);
  if (text_field(id, text, {.width = std::max(area_w - 22.0f, 80.0f), .padding = {10.0f, 7.0f}})) {
    auto_location = false;
  }
}

void card_prayer_location(const clock::PrayerState& preview, app::AppConfig& c) {
  toggle_row("Ikuti lokasi perangkat otomatis", auto_location_text(preview, c.prayer_auto_location),
             c.prayer_auto_location);
  row_divider(10.0f);
  label("Pilih cepat kota (manual)", 12.5f, DIMMED_TEXT);
  add_space(6.0f);
  city_chips(c);

  add_space(12.0f);
  const float area_w = std::max((ImGui::GetContentRegionAvail().x - 12.0f) / 2.0f, 120.0f);
  columns({[&] { manual_field("Kota (manual)", "prayer_city", c.prayer_city, c.prayer_auto_location, area_w); },
           [&] {
             manual_field("Negara (manual)", "prayer_country", c.prayer_country, c.prayer_auto_location, area_w);
           }},
          area_w, 12.0f, 50.0f);

  add_space(12.0f);
  label("Metode perhitungan", 12.5f, DIMMED_TEXT);
  add_space(6.0f);
  std::array<SegmentOption, PRAYER_METHODS.size()> options{};
  for (size_t i = 0; i < PRAYER_METHODS.size(); ++i) {
    options[i] = {static_cast<int>(PRAYER_METHODS[i].number), PRAYER_METHODS[i].label};
  }
  // Applied after the strip is drawn, so the strip shows the new method from the next frame on.
  if (auto chosen = segmented_control(options, method_segment(c.prayer_method))) {
    c.prayer_method = static_cast<uint32_t>(*chosen);
  }
}

// The reminder card's button: one click is one request to the overlay, which takes it at its next
// tick and shows one popup, whatever the popup switch says.
bool prayer_test_button(const ImRect& rect) {
  if (!accent_button_at("Uji notifikasi", rect)) return false;
  app::PRAYER_HUD_TEST_REQUESTED.store(true);
  return true;
}

void card_prayer_reminder(bool& hud_prayer) {
  toggle_row("Notifikasi waktu shalat", "Tampilkan popup pengingat di notch setiap kali memasuki waktu shalat.",
             hud_prayer);
  row_divider(12.0f);
  const float note_w = std::max(ImGui::GetContentRegionAvail().x - 134.0f, 140.0f);
  Row row(32.0f);
  const ImRect note = row.left(ImVec2(note_w, 30.0f));
  draw_text(draw_list(), "Lihat pratinjau popup notifikasi langsung di notch.", ImVec2(note.Min.x, note.GetCenter().y),
            Anchor::LeftCenter, 12.0f, GREY_TEXT, Family::Proportional, note_w);
  (void)prayer_test_button(row.right(ImVec2(122.0f, 32.0f)));
}

}  // namespace

bool city_chip_selected(const app::AppConfig& c, const char* city) {
  return !c.prayer_auto_location && c.prayer_city == city;
}

std::optional<size_t> method_segment(uint32_t method) {
  for (size_t i = 0; i < PRAYER_METHODS.size(); ++i) {
    if (PRAYER_METHODS[i].number == method) return i;
  }
  return std::nullopt;
}

std::string auto_location_text(const clock::PrayerState& preview, bool auto_location) {
  if (const auto* ready = std::get_if<clock::PrayerReady>(&preview); ready != nullptr && auto_location) {
    return fmt::format("Terdeteksi otomatis: {}, {}", ready->city, ready->country);
  }
  return "Otomatis mendeteksi kota & negara dari jaringan perangkat (tetap bisa diubah manual).";
}

void draw_prayer_settings_page(PageContext& page) {
  app::AppConfig& c = page.working;
  // One look at the window's own service per frame; the request for this frame went out before the
  // page was drawn.
  const clock::PrayerState preview = page.app.prayer->prayer_snapshot();
  section_heading("Jadwal hari ini");
  card_frame([&](float) { card_prayer_today(preview); });
  add_space(14.0f);
  section_heading("Lokasi & metode");
  card_frame([&](float) { card_prayer_location(preview, c); });
  add_space(14.0f);
  section_heading("Pengingat");
  card_frame([&](float) { card_prayer_reminder(c.hud_prayer); });
}

}  // namespace qn::settings
