#pragma once
// The Appearance entry: a live preview of the pill, the display mode, the sizes and the thin
// border. The Konten Notch sub-page shows the same preview.
#include <optional>

#include "base/clock.h"
#include "settings/pages/page.h"

namespace qn::settings {

// The whole preview card, drawn from the working copy, the frame's power reading and the local time.
void live_preview(const app::AppConfig& config, const app::PowerReading& power, const CivilTime& now);

// The size preset the three main sizes match (each within 0.25): 0 "Ringkas", 1 "Standar",
// 2 "Lebar", 3 "Kustom".
size_t size_preset(const app::AppConfig& config);
// The border-width segment a width selects: 0 "0.75", 1 "1.0", 2 "1.5" (also anything else).
size_t border_width_segment(float border_width);

void draw_appearance_page(PageContext& page);
// A ring with a dot.
void draw_appearance_icon(ImDrawList* dl, ImVec2 centre);

}  // namespace qn::settings
