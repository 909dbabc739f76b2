#pragma once
// The window's own frame, drawn with ImGui every frame: the title bar with its three window
// buttons, the sidebar with the navigation entries, and the scrolling central panel that holds the
// page column.
#include <memory>

#include "app/flags.h"
#include "base/once.h"
#include "settings/settings_app.h"
#include "settings/texture.h"

namespace qn::settings {

inline constexpr float TITLE_BAR_HEIGHT = 34.0f;
inline constexpr float SIDEBAR_WIDTH = 172.0f;

// Creation of the window's app, once the window and its ImGui context exist: publishes the window's
// handle for request_show_settings (a handle already there stays), installs the fonts and the
// theme, uploads the logo through `upload_texture` (an empty one leaves the logo out), reads the
// autostart entry and builds the state.
SettingsApp create_settings_app(std::shared_ptr<app::SettingsContext> context, app::SharedConfig config,
                                SettingsServices services, const TextureUploader& upload_texture,
                                OnceCell<std::shared_ptr<app::SettingsContext>>& context_cell = app::SETTINGS_CONTEXT);

// For a window made anew after it was hidden without its renderer (the app and the ImGui context
// kept): the fonts baked and the logo uploaded again, as creation does.
void remake_window_resources(SettingsApp& app, const TextureUploader& upload_texture);

// The three panels over the whole display, in the order title bar, sidebar, central panel.
void draw_panels(SettingsApp& app, app::AppConfig& working, const app::PowerReading& power, WindowShell& shell);

}  // namespace qn::settings
