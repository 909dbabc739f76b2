#include "settings/config_diff.h"

#include <cmath>
#include <tuple>

namespace qn::settings {
namespace {

using app::AppConfig;

// Every field of the record, in its order. The settings tests check that the record has exactly
// as many fields as this list.
constexpr auto FIELDS = std::make_tuple(
    &AppConfig::launch_on_startup, &AppConfig::minimal_notch, &AppConfig::mode, &AppConfig::width,
    &AppConfig::height, &AppConfig::font_size, &AppConfig::radius_bottom, &AppConfig::flare,
    &AppConfig::thin_border, &AppConfig::border_width, &AppConfig::border_opacity,
    &AppConfig::clock_24h, &AppConfig::show_clock, &AppConfig::show_date,
    &AppConfig::show_laptop_battery, &AppConfig::show_bluetooth_battery, &AppConfig::hover_expand,
    &AppConfig::hover_delay_ms, &AppConfig::hide_in_games, &AppConfig::browser_peek,
    &AppConfig::pages, &AppConfig::hud_volume, &AppConfig::hud_capslock, &AppConfig::hud_battery,
    &AppConfig::hud_bluetooth, &AppConfig::hud_usb_device, &AppConfig::hud_prayer,
    &AppConfig::prayer_auto_location, &AppConfig::prayer_city, &AppConfig::prayer_country,
    &AppConfig::prayer_method, &AppConfig::lyrics_offset_secs, &AppConfig::lyrics_word_highlight,
    &AppConfig::lyrics_smart_sync, &AppConfig::localsend_enabled, &AppConfig::localsend_alias,
    &AppConfig::localsend_port, &AppConfig::localsend_max_mb, &AppConfig::localsend_save_dir,
    &AppConfig::sumopod_api_key, &AppConfig::orvex_ai_web_search, &AppConfig::parley_public_apis,
    &AppConfig::parley_style);
static_assert(std::tuple_size_v<decltype(FIELDS)> == 43);

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const std::vector<app::PageEntry>& a, const std::vector<app::PageEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].enabled != b[i].enabled) return false;
  }
  return true;
}

template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}

}  // namespace

bool config_differs(const AppConfig& a, const AppConfig& b) {
  return std::apply([&](auto... field) { return (!same(a.*field, b.*field) || ...); }, FIELDS);
}

bool apply_changed_fields(const AppConfig& before, const AppConfig& working, AppConfig& target) {
  bool any = false;
  std::apply(
      [&](auto... field) {
        ((!same(before.*field, working.*field) ? (target.*field = working.*field, any = true) : false),
         ...);
      },
      FIELDS);
  return any;
}

}  // namespace qn::settings
