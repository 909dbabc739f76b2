#pragma once
// The page column's content: the back link of a Fitur sub-page, the page header of the selected
// entry and that entry's body from the page table.
#include "app/config.h"
#include "app/power.h"
#include "settings/settings_app.h"

namespace qn::settings {

void draw_page_body(SettingsApp& app, app::AppConfig& working, const app::PowerReading& power);

}  // namespace qn::settings
