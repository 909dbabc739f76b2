/*
 * Draws the selected page downwards from ImGui's cursor, once per frame. The tab and feature_page
 * in SettingsApp decide whether a back link appears, which header text is looked up and which body
 * runs. The back link writes feature_page directly, so it has to come before both lookups.
 */
#include "settings/page_body.h"

#include <algorithm>

#include "settings/gui.h"
#include "settings/layout.h"
#include "settings/pages/page.h"

namespace qn::settings {
namespace {

void page_header(const PageHeaderText& header) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Keeps the wrapped subtitle clear of the pill: 58 for the pill and 16 of air, so 500 available
  // wraps at 426. The floor of 200 holds in a narrow window.
  const float block_w = std::max(ImGui::GetContentRegionAvail().x - 74.0f, 200.0f);
  Row row(42.0f);
  const ImVec2 at = row.rect().Min;
  const LogRect title = draw_text(dl, header.title, at, Anchor::LeftTop, 20.0f, LIGHT_TEXT);
  draw_text(dl, header.subtitle, ImVec2(at.x, title.y1 + 3.0f), Anchor::LeftTop, 12.5f, GREY_TEXT,
            Family::Proportional, block_w);
  // Every header shows the pill; it takes no input.
  const ImRect pill = row.right(ImVec2(58.0f, 24.0f));
  fill_rect(dl, pill.Min, pill.Max, ACCENT, 12.0f);
  draw_text(dl, "Aktif", pill.GetCenter(), Anchor::Center, 11.5f, DARK_TEXT);
}

void feature_back_link(FeaturePage& feature_page) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImRect r = claim(ImVec2(72.0f, 26.0f));
  const Interaction in = interact("##feature_back", "‹  Fitur", r);
  // Needs the hover result from interact, and must precede the text to lie beneath it.
  if (in.hovered) fill_rect(dl, r.Min, r.Max, CONTROL_FILL, 8.0f);
  draw_text(dl, "‹  Fitur", ImVec2(r.Min.x + 8.0f, r.GetCenter().y), Anchor::LeftCenter, 13.0f, ACCENT);
  if (in.clicked) feature_page = FeaturePage::Grid;
}

}  // namespace

void draw_page_body(SettingsApp& app, app::AppConfig& working, const app::PowerReading& power) {
  if (app.tab == SettingsTab::Features && app.feature_page != FeaturePage::Grid) {
    feature_back_link(app.feature_page);
    add_space(6.0f);
  }
  // Chosen after the back link, so a click on it shows the grid's header and body in the same frame.
  if (auto header = page_header_text(app.tab, app.feature_page)) {
    page_header(*header);
    add_space(16.0f);
  }
  PageContext page{app, working, power};
  settings_page(app.tab).body(page);
}

}  // namespace qn::settings
