/*
 * Draws the Fitur entry, either the grid of tiles or the one sub-page that the window's
 * feature_page selects. A table indexed by that enum supplies both the header and the body, and
 * the grid is simply its first row. Inside the grid, the tiles and the Cubby card write a
 * requested page into one shared optional, which is copied to feature_page once everything is
 * drawn. Status lines are derived from the working config on each draw, so nothing is cached
 * between frames.
 */
#include "settings/pages/features.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "settings/layout.h"
#include "settings/pages/cubby.h"
#include "settings/pages/feature_cards.h"
#include "settings/pages/prayer_settings.h"
#include "settings/widgets.h"

namespace qn::settings {
namespace {

// One destination of the Fitur entry. The header is fetched separately through
// feature_page_header, so a body draws only what lies beneath it.
struct FeatureSubPage {
  FeaturePage page;
  PageHeaderText header;
  void (*body)(PageContext& page);
};

// Declared early because the table below stores its address, while its definition needs the tile
// helpers further down.
void draw_grid(PageContext& page);

// Rows must follow the numeric order of FeaturePage, because sub_page uses the enumerator's value
// as the index and never compares the page field. A new enumerator needs its row at the matching
// position and a larger array size.
constexpr std::array<FeatureSubPage, 6> SUB_PAGES{{
    {FeaturePage::Grid,
     {"Fitur", "Pilih modul fitur di bawah untuk mengatur perilaku, tampilan, dan notifikasi quartzNook."},
     draw_grid},
    {FeaturePage::NotchContent,
     {"Konten Notch", "Pilih informasi yang tampil saat notch dalam keadaan tertutup."},
     draw_notch_content_page},
    {FeaturePage::PrayerSchedule,
     {"Jadwal Shalat", "Jadwal shalat harian via Aladhan API, animasi matahari/bulan & pengingat."},
     draw_prayer_settings_page},
    {FeaturePage::HudPopups,
     {"HUD & Popups", "Notifikasi dinamis berwarna untuk volume, Caps Lock, baterai & perangkat."},
     draw_hud_popups_page},
    {FeaturePage::LyricsMedia,
     {"Lirik & Media", "Lirik otomatis real-time dari LRCLIB, highlight kata & sinkronisasi audio."},
     draw_lyrics_media_page},
    {FeaturePage::Cubby,
     {"Cubby · LocalSend", "Terima & kirim file sementara antar HP dan PC via protokol LocalSend v2."},
     draw_cubby_page},
}};

const FeatureSubPage& sub_page(FeaturePage page) { return SUB_PAGES[static_cast<size_t>(page)]; }

// Icon numbers come from TILES, and a number without a case draws nothing. Offsets are relative to
// the centre c, and later shapes paint over earlier ones.
void draw_tile_icon(ImDrawList* dl, int icon, ImVec2 c, ImU32 colour) {
  switch (icon) {
    case 0:
      stroke_rect(dl, ImVec2(c.x - 7.5f, c.y - 4.0f), ImVec2(c.x + 7.5f, c.y + 4.0f), colour, 4.0f, 1.5f);
      fill_circle(dl, ImVec2(c.x - 3.8f, c.y), 1.6f, colour);
      draw_line(dl, ImVec2(c.x + 0.5f, c.y), ImVec2(c.x + 4.8f, c.y), colour, 1.5f);
      break;
    case 1:
      fill_circle(dl, c, 2.8f, colour);
      stroke_circle(dl, c, 6.2f, colour, 1.5f);
      break;
    case 2:
      fill_circle(dl, ImVec2(c.x - 1.0f, c.y + 0.5f), 5.6f, colour);
      // The tile's own fill cuts the crescent out of the disc.
      fill_circle(dl, ImVec2(c.x + 1.8f, c.y - 0.9f), 4.7f, CARD_FILL);
      fill_circle(dl, ImVec2(c.x + 4.8f, c.y - 3.8f), 1.3f, colour);
      break;
    case 3:
      fill_circle(dl, ImVec2(c.x - 3.5f, c.y + 4.2f), 2.4f, colour);
      fill_circle(dl, ImVec2(c.x + 3.8f, c.y + 2.8f), 2.4f, colour);
      // Each stem stands just inside the right edge of its note head: the left head ends at -3.5 +
      // 2.4 = -1.1 and its stem is at -1.3. The beam then joins the two stem tops.
      draw_line(dl, ImVec2(c.x - 1.3f, c.y + 4.0f), ImVec2(c.x - 1.3f, c.y - 5.2f), colour, 1.5f);
      draw_line(dl, ImVec2(c.x + 6.0f, c.y + 2.6f), ImVec2(c.x + 6.0f, c.y - 6.5f), colour, 1.5f);
      draw_line(dl, ImVec2(c.x - 1.3f, c.y - 5.2f), ImVec2(c.x + 6.0f, c.y - 6.5f), colour, 2.0f);
      break;
    default:
      break;
  }
}

// One tile of the grid, 114 high; true when it was clicked.
bool feature_tile(const ImRect& r, int icon, std::string_view title, std::string_view description,
                  std::string_view status, ImU32 colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Interaction in = interact(title, title, r);
  const float x = r.Min.x;
  const float y = r.Min.y;
  const float w = r.GetWidth();
  fill_rect(dl, r.Min, r.Max, in.hovered ? rgb(32, 32, 37) : CARD_FILL, 14.0f);
  if (in.hovered) {
    stroke_rect(dl, r.Min, r.Max, with_alpha(colour, 155), 14.0f, 1.2f);
  } else {
    stroke_rect(dl, r.Min, r.Max, with_alpha(colour, 42), 14.0f, 1.0f);
  }
  fill_rect(dl, ImVec2(x + 14.0f, y + 1.0f), ImVec2(x + 50.0f, y + 3.5f), colour, 1.25f);
  const ImVec2 box(x + 14.0f, y + 14.0f);
  fill_rect(dl, box, ImVec2(box.x + 32.0f, box.y + 32.0f), with_alpha(colour, 36), 9.0f);
  stroke_rect(dl, box, ImVec2(box.x + 32.0f, box.y + 32.0f), with_alpha(colour, 95), 9.0f, 1.0f);
  draw_tile_icon(dl, icon, ImVec2(box.x + 16.0f, box.y + 16.0f), colour);

  // A status wider than the pill's upper bound is not shortened; it stays centred on the pill.
  const float text_w = text_size(status, 10.5f).x;
  // Text plus 7 of padding on each side, from 44 up to 48% of the tile. On a 250 wide tile, 60 of
  // text gives a pill of 74, and the limit is 120. The inner max keeps the upper bound from
  // falling below 44, which std::clamp requires.
  const float pill_w = std::clamp(text_w + 14.0f, 44.0f, std::max(0.48f * w, 44.0f));
  const ImVec2 pill_min(r.Max.x - 14.0f - pill_w, y + 19.0f);
  const ImVec2 pill_max(r.Max.x - 14.0f, y + 39.0f);
  fill_rect(dl, pill_min, pill_max, with_alpha(colour, 28), 10.0f);
  draw_text(dl, status, ImVec2((pill_min.x + pill_max.x) * 0.5f, (pill_min.y + pill_max.y) * 0.5f), Anchor::Center,
            10.5f, colour);

  draw_text(dl, title, ImVec2(x + 14.0f, y + 59.0f), Anchor::LeftCenter, 13.8f, LIGHT_TEXT);
  if (!description.empty()) {
    // Starting 14 in and wrapping at w - 42 leaves 28 free on the right, which keeps the text
    // clear of the arrow in the lower corner.
    draw_text(dl, description, ImVec2(x + 14.0f, y + 70.0f), Anchor::LeftTop, 11.0f, GREY_TEXT, Family::Proportional,
              w - 42.0f);
  }
  draw_text(dl, "›", ImVec2(r.Max.x - 14.0f, r.Max.y - 16.0f), Anchor::RightCenter, 16.0f,
            in.hovered ? colour : GREY_TEXT);
  return in.clicked;
}

struct TileSpec {
  int icon;
  const char* title;
  const char* description;
  ImU32 colour;
  FeaturePage opens;
};
// The order here is the order on screen and differs from SUB_PAGES; `opens` makes the link.
// draw_grid pairs each index with a status field by hand, so reordering the tiles means changing
// those calls too.
constexpr std::array<TileSpec, 4> TILES{{
    {0, "Konten Notch", "Jam, tanggal, baterai laptop & Bluetooth saat tertutup.", rgb(76, 141, 255),
     FeaturePage::NotchContent},
    {1, "HUD & Popups", "Popup dinamis volume, Caps Lock, baterai, BT & USB.", rgb(51, 227, 141),
     FeaturePage::HudPopups},
    {2, "Jadwal Shalat", "Waktu shalat harian, langit interaktif & pengingat.", rgb(252, 211, 77),
     FeaturePage::PrayerSchedule},
    {3, "Lirik & Media", "Lirik LRCLIB real-time, mode Pin & sinkronisasi audio.", rgb(244, 63, 94),
     FeaturePage::LyricsMedia},
}};

// A row of two tiles; a clicked tile writes its sub-page into `next`.
void feature_tiles(const TileSpec& a, const std::string& status_a, const TileSpec& b, const std::string& status_b,
                   float gap, float width, std::optional<FeaturePage>& next) {
  Row row(114.0f, gap);
  if (feature_tile(row.left(ImVec2(width, 114.0f)), a.icon, a.title, a.description, status_a, a.colour)) {
    next = a.opens;
  }
  if (feature_tile(row.left(ImVec2(width, 114.0f)), b.icon, b.title, b.description, status_b, b.colour)) {
    next = b.opens;
  }
}

void draw_grid(PageContext& page) {
  app::AppConfig& c = page.working;
  std::optional<FeaturePage> next;
  section_heading("Modul Fitur");
  constexpr float GAP = 12.0f;
  // Two equal columns: 500 available gives (500 - 12) / 2 = 244 each. Below 372 the minimum of 180
  // applies and the pair is wider than the space available.
  const float tile_w = std::max((ImGui::GetContentRegionAvail().x - GAP) * 0.5f, 180.0f);
  // Taken before any switch is drawn, so a click in the quick card below changes the status lines
  // on a later draw.
  const FeatureStatus status = feature_status(c);
  feature_tiles(TILES[0], status.notch_content, TILES[1], status.popups, GAP, tile_w, next);
  add_space(12.0f);
  feature_tiles(TILES[2], status.prayer, TILES[3], status.lyrics, GAP, tile_w, next);

  add_space(16.0f);
  section_heading("Transfer Nirkabel");
  CardStyle shelf_card;
  shelf_card.margin_x = shelf_card.margin_y = 16.0f;
  shelf_card.min_width = 0.0f;
  shelf_card.border = c.localsend_enabled ? with_alpha(CUBBY_ACCENT, 85) : premultiplied(18, 18, 20, 18);
  card_frame([&](float) { card_shelf_tile(page.app, c, CUBBY_ACCENT, next); }, shelf_card);
  add_space(16.0f);
  section_heading("Akses Cepat");
  card_quick_toggles(c);

  // Applied after the whole grid: the sub-page shows from the next frame on.
  if (next) page.app.feature_page = *next;
}

}  // namespace

FeatureStatus feature_status(const app::AppConfig& c) {
  FeatureStatus s;
  const int content = int{c.show_clock} + int{c.show_date} + int{c.show_laptop_battery} +
                      int{c.show_bluetooth_battery};
  // "Jam saja" needs the clock to be the only item shown. The date alone gives "1 Item", clock and
  // date give "2 Item", and nothing enabled gives "0 Item".
  s.notch_content = content <= 1 && c.show_clock ? "Jam saja" : fmt::format("{} Item", content);
  const int popups = int{c.hud_volume} + int{c.hud_capslock} + int{c.hud_battery} + int{c.hud_bluetooth} +
                     int{c.hud_usb_device} + int{c.hud_prayer};
  s.popups = popups > 0 ? fmt::format("{}/6 Aktif", popups) : "Mati";
  s.prayer = c.prayer_auto_location ? "Otomatis" : c.prayer_city;
  // Smart sync takes precedence, so with both switches on the highlight is not mentioned.
  s.lyrics = c.lyrics_smart_sync ? "Smart Sync" : c.lyrics_word_highlight ? "Highlight" : "Standar";
  return s;
}

PageHeaderText feature_page_header(FeaturePage page) { return sub_page(page).header; }

// The row is looked up once, before the body runs, so a body that changes feature_page still
// finishes its own drawing.
void draw_features_page(PageContext& page) { sub_page(page.app.feature_page).body(page); }

void draw_features_icon(ImDrawList* dl, ImVec2 c) {
  // Naming std::pair once fixes the element type for the other brace lists. The squares span -5.1
  // to 5.1 on both axes, with a gap of 1.8 between them.
  for (auto [x0, y0] : {std::pair{-5.1f, -5.1f}, {0.9f, -5.1f}, {-5.1f, 0.9f}, {0.9f, 0.9f}}) {
    stroke_rect(dl, ImVec2(c.x + x0, c.y + y0), ImVec2(c.x + x0 + 4.2f, c.y + y0 + 4.2f), WHITE, 1.2f, 1.45f);
  }
}

}  // namespace qn::settings
