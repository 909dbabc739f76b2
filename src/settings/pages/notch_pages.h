#pragma once
// The Pages entry: which pages the open notch shows, and in which order.
#include <utility>

#include "settings/pages/page.h"

namespace qn::settings {

struct PageLabel {
  const char* name;
  const char* description;
};
const PageLabel& page_label(app::PageKind kind);

void draw_notch_pages_page(PageContext& page);
// Three lines.
void draw_notch_pages_icon(ImDrawList* dl, ImVec2 centre);

}  // namespace qn::settings
