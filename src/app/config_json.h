/*
 * Compile-time tables tie the configuration types to their JSON form, pairing each key or value
 * name with a member pointer or enumerator. They are overloads of two function names, told apart
 * by the json::Tag parameter, so the table for a type is chosen from the type alone. AppConfig is
 * the root record, and the enumerations and PageEntry have tables of their own. The strings are
 * the file format: the C++ names beside them can change freely, the strings cannot without
 * affecting files already saved.
 */
#pragma once
// How the configuration record maps onto its file: the key of each field is its name, in field order.

#include "app/config.h"
#include "base/json/record.h"

namespace qn::app {

// A page kind added to the enum needs a row here too. A name without a row is a wrong value, and
// one wrong value costs more than its own entry: load_config then gives the defaults for the whole
// configuration.
constexpr auto json_enum(json::Tag<PageKind>) {
  return json::enumeration<PageKind>("PageKind", {{"ClockCalendar", PageKind::ClockCalendar},
                                                  {"Media", PageKind::Media},
                                                  {"Prayer", PageKind::Prayer},
                                                  {"Shelf", PageKind::Shelf},
                                                  {"Timer", PageKind::Timer},
                                                  {"OrvexAi", PageKind::OrvexAi}});
}

// Stored by name and not by number, so reordering the enumerators leaves saved files with their
// meaning.
constexpr auto json_enum(json::Tag<NotchMode>) {
  return json::enumeration<NotchMode>("NotchMode", {{"Classic", NotchMode::Classic}, {"Floating", NotchMode::Floating}});
}

constexpr auto json_record(json::Tag<PageEntry>) {
  using json::field, json::required;
  // Both keys are required, unlike those of AppConfig: an entry such as {"id": "Media"} does not
  // say whether the page is on, so it is refused instead of being given a guessed state.
  return json::record("PageEntry", field("id", &PageEntry::id, required),
                      field("enabled", &PageEntry::enabled, required));
}

// Every field is optional: a file from an older version simply lacks the newer keys.
constexpr auto json_record(json::Tag<AppConfig>) {
  using json::field;
  using C = AppConfig;
  // The order of this list is the order of the members in the saved file. A save rewrites the file
  // whole from this list, so a setting left out of it is neither loaded nor kept. A renamed key
  // makes the setting look absent in older files, and the value stored under the old key is gone
  // after the next save.
  return json::record("AppConfig",
                      field("launch_on_startup", &C::launch_on_startup),
                      field("minimal_notch", &C::minimal_notch),
                      field("mode", &C::mode),
                      field("width", &C::width),
                      field("height", &C::height),
                      field("font_size", &C::font_size),
                      field("radius_bottom", &C::radius_bottom),
                      field("flare", &C::flare),
                      field("thin_border", &C::thin_border),
                      field("border_width", &C::border_width),
                      field("border_opacity", &C::border_opacity),
                      field("clock_24h", &C::clock_24h),
                      field("show_clock", &C::show_clock),
                      field("show_date", &C::show_date),
                      field("show_laptop_battery", &C::show_laptop_battery),
                      field("show_bluetooth_battery", &C::show_bluetooth_battery),
                      field("hover_expand", &C::hover_expand),
                      field("hover_delay_ms", &C::hover_delay_ms),
                      field("hide_in_games", &C::hide_in_games),
                      field("browser_peek", &C::browser_peek),
                      field("pages", &C::pages),
                      field("hud_volume", &C::hud_volume),
                      field("hud_capslock", &C::hud_capslock),
                      field("hud_battery", &C::hud_battery),
                      field("hud_bluetooth", &C::hud_bluetooth),
                      field("hud_usb_device", &C::hud_usb_device),
                      field("hud_prayer", &C::hud_prayer),
                      field("prayer_auto_location", &C::prayer_auto_location),
                      field("prayer_city", &C::prayer_city),
                      field("prayer_country", &C::prayer_country),
                      field("prayer_method", &C::prayer_method),
                      field("lyrics_offset_secs", &C::lyrics_offset_secs),
                      field("lyrics_word_highlight", &C::lyrics_word_highlight),
                      field("lyrics_smart_sync", &C::lyrics_smart_sync),
                      field("localsend_enabled", &C::localsend_enabled),
                      field("localsend_alias", &C::localsend_alias),
                      field("localsend_port", &C::localsend_port),
                      field("localsend_max_mb", &C::localsend_max_mb),
                      field("localsend_save_dir", &C::localsend_save_dir),
                      field("sumopod_api_key", &C::sumopod_api_key),
                      field("orvex_ai_web_search", &C::orvex_ai_web_search),
                      field("parley_public_apis", &C::parley_public_apis),
                      field("parley_style", &C::parley_style));
}

}  // namespace qn::app
