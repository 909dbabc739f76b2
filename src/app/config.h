#pragma once
// STAND-IN, only on the gfx branch: the configuration record is being written on main (the
// foundation issue, still open). This copy carries just the field names, types and defaults the
// drawing code reads, so the notch code compiles before that lands; the merge of main replaces
// this file with the real one.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::app {

enum class PageKind : uint8_t { ClockCalendar = 0, Media = 1, Prayer = 2, Shelf = 3, Timer = 4, OrvexAi = 5 };
enum class NotchMode : uint8_t { Classic = 0, Floating = 1 };

struct PageEntry {
  PageKind id = PageKind::ClockCalendar;
  bool enabled = true;
  bool operator==(const PageEntry&) const = default;
};

struct AppConfig {
  bool launch_on_startup = false;
  bool minimal_notch = false;
  NotchMode mode = NotchMode::Classic;
  float width = 132.0f;
  float height = 30.0f;
  float font_size = 13.5f;
  float radius_bottom = 12.0f;
  float flare = 10.0f;
  bool thin_border = false;
  float border_width = 1.0f;
  float border_opacity = 0.18f;
  bool clock_24h = true;
  bool show_clock = true;
  bool show_date = false;
  bool show_laptop_battery = false;
  bool show_bluetooth_battery = false;
  bool hover_expand = true;
  uint32_t hover_delay_ms = 240;
  bool hide_in_games = true;
  bool browser_peek = true;
  std::vector<PageEntry> pages{{PageKind::ClockCalendar, true}, {PageKind::Media, true},
                               {PageKind::Prayer, true},        {PageKind::Shelf, true},
                               {PageKind::Timer, true},         {PageKind::OrvexAi, true}};
  bool hud_volume = true;
  bool hud_capslock = true;
  bool hud_battery = true;
  bool hud_bluetooth = true;
  bool hud_usb_device = true;
  bool hud_prayer = true;
  bool prayer_auto_location = true;
  std::string prayer_city = "Jakarta";
  std::string prayer_country = "Indonesia";
  uint32_t prayer_method = 20;
  float lyrics_offset_secs = 0.45f;
  bool lyrics_word_highlight = true;
  bool lyrics_smart_sync = true;
  bool localsend_enabled = false;
  std::string localsend_alias = "Cubby";
  uint16_t localsend_port = 53318;
  uint32_t localsend_max_mb = 250;
  std::string localsend_save_dir;
  std::string sumopod_api_key;
  bool orvex_ai_web_search = false;
  bool parley_public_apis = true;
  std::string parley_style = "galak_asik";
};

}  // namespace qn::app
