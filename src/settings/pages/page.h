#pragma once
// A page of the settings window is one navigation entry: its label, accent and icon in the
// sidebar, its header, and its body in the page column. Every page is one file in
// settings/pages/ and one line in settings_pages() (pages/table.cpp); the sidebar, the header
// and the body all read that table.
#include <imgui.h>

#include <optional>
#include <span>

#include "app/config.h"
#include "app/power.h"
#include "settings/settings_app.h"

namespace qn::settings {

// What a page body works with in one frame: the window's state (of which it changes only the
// navigation fields), the frame's working copy, which it edits, and the frame's power reading.
struct PageContext {
  SettingsApp& app;
  app::AppConfig& working;
  const app::PowerReading& power;
};

struct SettingsPage {
  SettingsTab tab;
  const char* label;
  ImU32 accent;
  // The white glyph on the entry's badge, around the badge's centre.
  void (*icon)(ImDrawList* dl, ImVec2 centre);
  // Nothing for a page without a header (Tentang).
  std::optional<PageHeaderText> header;
  void (*body)(PageContext& page);
  // A page with sub-pages (Fitur) takes its header from the sub-page shown instead.
  PageHeaderText (*sub_page_header)(FeaturePage page) = nullptr;
};

// In sidebar order; the last entry sits at the foot of the sidebar.
std::span<const SettingsPage> settings_pages();
const SettingsPage& settings_page(SettingsTab tab);

}  // namespace qn::settings
