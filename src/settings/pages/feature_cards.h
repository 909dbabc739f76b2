#pragma once
// The Fitur sub-pages whose cards are rows of switches and one slider: Konten Notch, HUD & Popups and
// Lirik & Media, and the grid's "Akses Cepat" card, which edits some of the same fields.
#include <string>

#include "settings/pages/page.h"

namespace qn::settings {

// The battery rows' descriptions for this frame's power reading.
std::string laptop_battery_text(const app::PowerReading& power);
std::string bluetooth_battery_text(const app::PowerReading& power);

void draw_notch_content_page(PageContext& page);
void draw_hud_popups_page(PageContext& page);
void draw_lyrics_media_page(PageContext& page);
// The grid's quick switches, in a standard card.
void card_quick_toggles(app::AppConfig& config);

}  // namespace qn::settings
