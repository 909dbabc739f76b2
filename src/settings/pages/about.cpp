#include "settings/pages/about.h"

#include "settings/gui.h"

namespace qn::settings {

// TODO(settings): the banner, the version and information cards, the update check and installer
// download, the contact address and the reset to defaults.
void draw_about_page(PageContext&) {}

void draw_about_icon(ImDrawList* dl, ImVec2 c) {
  stroke_circle(dl, c, 5.5f, WHITE, 1.45f);
  fill_circle(dl, ImVec2(c.x, c.y - 2.3f), 0.9f, WHITE);
  draw_line(dl, ImVec2(c.x, c.y - 0.3f), ImVec2(c.x, c.y + 3.0f), WHITE, 1.45f);
}

}  // namespace qn::settings
