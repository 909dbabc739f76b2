#pragma once
// The Tentang entry: the program's version, its update controls and its credits.
#include "settings/pages/page.h"

namespace qn::settings {

void draw_about_page(PageContext& page);
// An information sign.
void draw_about_icon(ImDrawList* dl, ImVec2 centre);

}  // namespace qn::settings
