#pragma once
// The Jadwal Shalat sub-page: today's times from the window's own prayer service, the location
// (automatic, a quick-pick city or typed) and the calculation method, and the prayer popup's switch
// with a button that shows a test popup on the notch at once.
#include <array>
#include <cstdint>
#include <optional>

#include "clock/prayer.h"
#include "settings/pages/page.h"

namespace qn::settings {

inline constexpr std::array<const char*, 8> QUICK_PICK_CITIES = {"Jakarta",  "Bandung", "Surabaya", "Yogyakarta",
                                                                 "Semarang", "Medan",   "Makassar", "Denpasar"};

struct PrayerMethod {
  uint32_t number;  // what prayer_method stores and the prayer-times service is asked with
  const char* label;
};
inline constexpr std::array<PrayerMethod, 4> PRAYER_METHODS{{{20, "Kemenag RI"}, {3, "MWL"}, {4, "Umm Al-Qura"},
                                                             {2, "ISNA"}}};

// The selected chip: only in manual mode, and only a city equal to the chip's text byte for byte.
bool city_chip_selected(const app::AppConfig& config, const char* city);
// The method segment that shows selected; none for a number outside the table.
std::optional<size_t> method_segment(uint32_t method);
// The automatic-location row's description for this frame's preview.
std::string auto_location_text(const clock::PrayerState& preview, bool auto_location);

void draw_prayer_settings_page(PageContext& page);

}  // namespace qn::settings
