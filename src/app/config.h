#pragma once
// The whole user configuration in one plain record. Readers take copies; the shared instance lives
// behind a reader/writer lock, and its writers call save_config (config_file.h) after each change.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared.h"

namespace qn::app {

// The pages of the expanded notch, numbered in this order.
enum class PageKind : std::uint8_t { ClockCalendar, Media, Prayer, Shelf, Timer, OrvexAi };
inline constexpr int PAGE_KIND_COUNT = static_cast<int>(PageKind::OrvexAi) + 1;  // one past the last

enum class NotchMode : std::uint8_t { Classic, Floating };

struct PageEntry {
  PageKind id = PageKind::ClockCalendar;
  bool enabled = true;
  bool operator==(const PageEntry&) const = default;
};

// The six kinds in number order, all enabled.
std::vector<PageEntry> default_pages();

// Field order is the order of the file; the initialisers are the defaults.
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
  std::uint32_t hover_delay_ms = 240;
  bool hide_in_games = true;
  bool browser_peek = true;
  std::vector<PageEntry> pages = default_pages();
  bool hud_volume = true;
  bool hud_capslock = true;
  bool hud_battery = true;
  bool hud_bluetooth = true;
  bool hud_usb_device = true;
  bool hud_prayer = true;
  bool prayer_auto_location = true;
  std::string prayer_city = "Jakarta";
  std::string prayer_country = "Indonesia";
  std::uint32_t prayer_method = 20;
  float lyrics_offset_secs = 0.45f;
  bool lyrics_word_highlight = true;
  bool lyrics_smart_sync = true;
  // Off until the user turns it on: the receiver takes files and clipboard text from any host on the
  // LAN without asking.
  bool localsend_enabled = false;
  std::string localsend_alias = "Cubby";
  std::uint16_t localsend_port = 53318;
  std::uint32_t localsend_max_mb = 250;
  std::string localsend_save_dir;
  std::string sumopod_api_key;
  bool orvex_ai_web_search = false;
  bool parley_public_apis = true;
  std::string parley_style = "galak_asik";

  static AppConfig defaults() { return {}; }
  bool operator==(const AppConfig&) const = default;
};

// The one configuration record every thread shares; nobody replaces the cell, only its content.
using SharedConfig = std::shared_ptr<Shared<AppConfig>>;

// The bounds that loading clamps a float field to; save_config also uses them for a value that is
// not finite.
struct FloatBounds {
  float AppConfig::*field;
  float lower;
  float upper;
};
inline constexpr FloatBounds FLOAT_BOUNDS[] = {
    {&AppConfig::width, 88.0f, 240.0f},           {&AppConfig::height, 22.0f, 48.0f},
    {&AppConfig::font_size, 10.0f, 20.0f},        {&AppConfig::radius_bottom, 6.0f, 20.0f},
    {&AppConfig::flare, 4.0f, 16.0f},             {&AppConfig::border_width, 0.5f, 2.0f},
    {&AppConfig::border_opacity, 0.05f, 0.5f},    {&AppConfig::lyrics_offset_secs, -3.0f, 3.0f},
};

// The longest page list a load keeps; the missing kinds are added after the cut.
inline constexpr std::size_t MAX_PAGE_ENTRIES = 64;

// The load rules, applied in place to a record read from the file: float clamps, the hover-delay
// ceiling, the port and size rules, a blank alias back to "Cubby", the page list cut to
// MAX_PAGE_ENTRIES and every missing page kind appended.
void normalize_config(AppConfig& config);

// The kinds to show, in list order, duplicates kept; [ClockCalendar] when none is enabled.
std::vector<PageKind> enabled_page_ids(const std::vector<PageEntry>& pages);
// The same written into `ids`, whose storage is kept: what every frame asks, without allocating.
void enabled_page_ids(const std::vector<PageEntry>& pages, std::vector<PageKind>& ids);

// Exact, case-sensitive variant names.
std::optional<PageKind> page_kind_from_str(std::string_view name);
std::optional<NotchMode> notch_mode_from_str(std::string_view name);

}  // namespace qn::app
