/*
 * Draws the bodies of three Fitur sub-pages and the grid's quick card as rows of switches, plus
 * one slider for the lyric offset. The page functions hand the frame's working config to card
 * helpers, which bind rows directly to its fields, so a click edits the config while the frame is
 * still being drawn. Battery descriptions come from the frame's power reading and change no
 * setting. The quick card shares its fields with the HUD and lyrics pages, so the config alone
 * keeps them in step.
 */
#include "settings/pages/feature_cards.h"

#include <fmt/format.h>

#include "settings/layout.h"
#include "settings/pages/appearance.h"
#include "settings/widgets.h"

namespace qn::settings {
namespace {

// Between the rows of a sub-page's card; the grid's quick card is tighter.
constexpr float DIVIDER_SPACE = 12.0f;
constexpr float QUICK_DIVIDER_SPACE = 10.0f;

void card_notch_clock(app::AppConfig& c) {
  toggle_row("Jam", "Tampilkan waktu lokal secara elegan di dalam notch.", c.show_clock);
  // Read after the switch took this frame's click: switching the clock off removes the format row
  // (and its divider) at once, while the stored format keeps its value.
  if (c.show_clock) {
    row_divider(DIVIDER_SPACE);
    toggle_row("Format 24 jam", "Gunakan format 24 jam (19:01) atau 12 jam (7:01 PM).", c.clock_24h);
  }
  row_divider(DIVIDER_SPACE);
  toggle_row("Tanggal", "Tampilkan hari dan tanggal ringkas di samping jam (mis. Kam 3 Des).", c.show_date);
}

// The switches edit the config and the texts report the reading. Neither depends on the other, so
// both rows stay usable when no battery is detected.
void card_notch_battery(const app::PowerReading& power, app::AppConfig& c) {
  toggle_row("Baterai laptop", laptop_battery_text(power), c.show_laptop_battery);
  row_divider(DIVIDER_SPACE);
  toggle_row("Baterai Bluetooth", bluetooth_battery_text(power), c.show_bluetooth_battery);
}

void card_hud_indicators(app::AppConfig& c) {
  toggle_row("Volume", "Bar volume dinamis di notch saat tombol volume ditekan.", c.hud_volume);
  row_divider(DIVIDER_SPACE);
  toggle_row("Caps Lock", "Popup indikator amber saat Caps Lock dinyalakan atau dimatikan.", c.hud_capslock);
}

// The 20% in the first text is a literal, not read from the config. These four fields and the two
// in card_hud_indicators are the six that feature_status counts for its n/6 line, so a switch
// added here needs a change there too.
void card_hud_popups(app::AppConfig& c) {
  toggle_row("Baterai & pengisian daya",
             "Popup hijau saat charger dicolokkan dan peringatan coral saat baterai ≤20%.", c.hud_battery);
  row_divider(DIVIDER_SPACE);
  toggle_row("Perangkat Bluetooth", "Popup biru/coral saat perangkat Bluetooth tersambung atau terputus.",
             c.hud_bluetooth);
  row_divider(DIVIDER_SPACE);
  toggle_row("Perangkat USB", "Popup singkat saat perangkat USB dicolokkan atau dicabut.", c.hud_usb_device);
  row_divider(DIVIDER_SPACE);
  toggle_row("Notifikasi waktu shalat", "Popup bulan sabit keemasan saat memasuki waktu shalat.", c.hud_prayer);
}

void card_lyrics(app::AppConfig& c) {
  {
    // The inner braces end the tight vertical spacing before the divider, so only the heading and
    // its paragraph sit close together.
    SpacingScope spacing(ImGui::GetStyle().ItemSpacing.x, 4.0f);
    ImGui::BeginGroup();
    label("Sinkronisasi Real-Time LRCLIB & NetEase", 13.5f, LIGHT_TEXT);
    label("Lirik dicari otomatis saat musik diputar. Klik tombol Pin di slide Musik untuk menyematkan lirik dengan "
          "latar gradasi berdentum langsung di notch utama.",
          12.0f, GREY_TEXT, Family::Proportional, ImGui::GetContentRegionAvail().x);
    ImGui::EndGroup();
  }
  row_divider(DIVIDER_SPACE);
  toggle_row("Efek highlight kata membesar",
             "Besarkan setiap kata yang sedang dinyanyikan di lirik notch (matikan untuk teks rata yang tenang).",
             c.lyrics_word_highlight);
  row_divider(DIVIDER_SPACE);
  toggle_row("Smart Audio Sync (WASAPI Loopback)",
             "Analisis energi audio lokal secara ringan untuk menjaga ketepatan waktu lirik meski jeda atau versi "
             "lagu berbeda.",
             c.lyrics_smart_sync);
  row_divider(DIVIDER_SPACE);
  // Bound to the field itself: what the slider sets (a multiple of 0.05 within ±3) is stored as it is.
  slider_row("Offset sinkronisasi lirik (positif = lebih awal)", c.lyrics_offset_secs, -3.0f, 3.0f, 0.05f, "dtk");
}

}  // namespace

// A laptop_charging of 0 or 1 means a battery was found; with 0 and 80 percent the text ends in
// "(80%).". Other values give the general hint, and laptop_percent is not read.
std::string laptop_battery_text(const app::PowerReading& power) {
  switch (power.laptop_charging) {
    case 0:
      return fmt::format("Terdeteksi baterai laptop ({}%).", power.laptop_percent);
    case 1:
      return fmt::format("Terdeteksi baterai laptop ({}%, mengisi daya).", power.laptop_percent);
    default:
      return "Otomatis tampil dengan cincin indikator jika dijalankan di laptop.";
  }
}

std::string bluetooth_battery_text(const app::PowerReading& power) {
  // The percentage is read only behind this flag, so it needs no meaningful value while no device
  // is present.
  if (power.bluetooth_present) {
    return fmt::format("Terdeteksi perangkat Bluetooth terhubung ({}%).", power.bluetooth_percent);
  }
  return "Otomatis tampil jika ada perangkat Bluetooth terhubung yang melaporkan baterai.";
}

void draw_notch_content_page(PageContext& page) {
  app::AppConfig& c = page.working;
  // Drawn before the cards, so it shows the config as it stood before this frame's clicks; a
  // switch flipped below reaches it on a later draw.
  live_preview(c, page.power, page.app.services.clock->local_now());
  add_space(14.0f);
  card_frame([&](float) { card_notch_clock(c); });
  add_space(14.0f);
  card_frame([&](float) { card_notch_battery(page.power, c); });
}

void draw_hud_popups_page(PageContext& page) {
  app::AppConfig& c = page.working;
  section_heading("Indikator");
  card_frame([&](float) { card_hud_indicators(c); });
  add_space(14.0f);
  section_heading("Popups");
  card_frame([&](float) { card_hud_popups(c); });
}

void draw_lyrics_media_page(PageContext& page) {
  section_heading("Lirik Otomatis & Mode Pin");
  card_frame([&](float) { card_lyrics(page.working); });
}

// Opens its own card_frame, unlike the card helpers above, so the grid calls it bare; wrapping the
// call would nest two cards.
void card_quick_toggles(app::AppConfig& c) {
  card_frame([&](float) {
    toggle_row("Efek highlight kata lirik", "Besarkan setiap kata yang sedang dinyanyikan di lirik notch.",
               c.lyrics_word_highlight);
    row_divider(QUICK_DIVIDER_SPACE);
    toggle_row("Smart Audio Sync Lirik (WASAPI)",
               "Sesuaikan sinkronisasi lirik otomatis dengan audio lokal yang diputar.", c.lyrics_smart_sync);
    row_divider(QUICK_DIVIDER_SPACE);
    toggle_row("Notifikasi waktu shalat otomatis",
               "Tampilkan popup bulan sabit keemasan tepat saat masuk waktu shalat.", c.hud_prayer);
  });
}

}  // namespace qn::settings
