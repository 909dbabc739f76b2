#pragma once
// The Parley entry: the assistant's internet access.
#include "settings/pages/page.h"

namespace qn::settings {

void draw_parley_page(PageContext& page);
// A speech bubble.
void draw_parley_icon(ImDrawList* dl, ImVec2 centre);

}  // namespace qn::settings
