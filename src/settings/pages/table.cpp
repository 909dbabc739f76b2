/*
 * Keeps the fixed list of the settings window's top-level pages and answers look-ups into it. A
 * row ties a tab to its name, colour, icon, header and drawing function. Look-ups compare the
 * row's tab value, not its position: page_header_text gets the row from settings_page and then
 * takes the header from it.
 */
#include <array>

#include "settings/pages/about.h"
#include "settings/pages/appearance.h"
#include "settings/pages/features.h"
#include "settings/pages/general.h"
#include "settings/pages/notch_pages.h"
#include "settings/pages/page.h"
#include "settings/pages/parley.h"
#include "settings/palette.h"

namespace qn::settings {
namespace {

// Only the Features row gives the last member, as its header depends on the open sub-page; the
// other rows rely on it being null.
const std::array<SettingsPage, 6> PAGES{{
    {SettingsTab::General, "General", rgb(59, 130, 246), draw_general_icon,
     PageHeaderText{"General", "Startup Windows, mode minimal, dan aturan layar penuh & browser."}, draw_general_page},
    {SettingsTab::Appearance, "Appearance", rgb(168, 85, 247), draw_appearance_icon,
     PageHeaderText{"Appearance", "Mode Classic atau Floating (100% pill), ukuran, dan border tipis."},
     draw_appearance_page},
    {SettingsTab::Pages, "Pages", rgb(249, 115, 22), draw_notch_pages_icon,
     PageHeaderText{"Pages", "Atur urutan halaman dan pilih halaman yang tampil saat notch dibuka."},
     draw_notch_pages_page},
    {SettingsTab::Parley, "Parley", rgb(6, 182, 212), draw_parley_icon,
     PageHeaderText{"Parley", "Chat AI bergaya seru & singkat, baca layar, kurs rupiah, math & Google Translate."},
     draw_parley_page},
    {SettingsTab::Features, "Fitur", rgb(51, 227, 141), draw_features_icon, std::nullopt, draw_features_page,
     feature_page_header},
    {SettingsTab::About, "Tentang", rgb(100, 116, 139), draw_about_icon, std::nullopt, draw_about_page},
}};

}  // namespace

std::span<const SettingsPage> settings_pages() { return PAGES; }

const SettingsPage& settings_page(SettingsTab tab) {
  for (const auto& p : PAGES) {
    if (p.tab == tab) return p;
  }
  // A tab without a row gets the first one, General, so the reference is bound to a real row.
  return PAGES.front();
}

std::optional<PageHeaderText> page_header_text(SettingsTab tab, FeaturePage feature_page) {
  const SettingsPage& page = settings_page(tab);
  // The row's function goes before its fixed header. About has neither, so its answer is empty.
  if (page.sub_page_header != nullptr) return page.sub_page_header(feature_page);
  return page.header;
}

}  // namespace qn::settings
