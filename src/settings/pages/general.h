#pragma once
// The General entry: start-up, the notch's behaviour and its rules for full-screen windows and
// browsers.
#include "settings/pages/page.h"

namespace qn::settings {

void draw_general_page(PageContext& page);
// Two slider tracks with knobs.
void draw_general_icon(ImDrawList* dl, ImVec2 centre);

}  // namespace qn::settings
