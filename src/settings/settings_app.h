#pragma once
// The settings window's state and its per-frame rules, apart from the drawing: what a frame does
// and in which order, how edits reach the shared configuration, and how the sidebar and the
// window buttons navigate. The ImGui frame (frame.h) and the GLFW runner (glfw_runner.h) sit on top.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/config.h"
#include "app/power.h"
#include "base/clock.h"
#include "base/shared.h"
#include "settings/services.h"
#include "settings/window_shell.h"

namespace qn::settings {

enum class SettingsTab : uint8_t { General = 0, Appearance = 1, Pages = 2, Parley = 3, Features = 4, About = 5 };
enum class FeaturePage : uint8_t {
  Grid = 0,
  NotchContent = 1,
  PrayerSchedule = 2,
  HudPopups = 3,
  LyricsMedia = 4,
  Cubby = 5,
};

struct SettingsApp {
  // The GUI's handle of the logo texture; 0 without a renderer (headless frames).
  uintptr_t logo = 0;
  // The window's own prayer service, beside the overlay's, for the prayer sub-page's preview.
  std::shared_ptr<clock::PrayerService> prayer;
  // The window's own power cache: its first poll is due at once.
  app::PowerStatus power;
  std::optional<Instant> copied_at;
  app::SharedConfig config;
  bool corners_pending = true;
  bool credits_open = false;
  SettingsTab tab = SettingsTab::General;
  FeaturePage feature_page = FeaturePage::Grid;
  SettingsServices services;
  // When the window should draw again without input (a page following a worker or a timed label),
  // on the services' clock; cleared at the start of every frame, so a page asks again each frame it
  // still needs it. The runner sleeps until then at most.
  std::optional<Instant> repaint_due;
};

// Asks for a frame `delay` from now (the earliest of this frame's asks wins).
void repaint_after(SettingsApp& app, std::chrono::milliseconds delay);

// Builds the state and reads the autostart entry into launch_on_startup under the write lock,
// without saving: the file takes the entry's state at the next saved change. Then starts the
// window's prayer service. The power cache is set so that the first frame polls.
SettingsApp init_settings_app(app::SharedConfig config, SettingsServices services);

// The three panels of one frame: they edit the working copy and the navigation fields of the app.
using DrawPanels = std::function<void(SettingsApp&, app::AppConfig& working, const app::PowerReading&)>;

// One frame: corners once, show request, close request, copies, power poll, the prayer request
// while the prayer sub-page shows, panels, autostart write, compare and write back.
void settings_update(SettingsApp& app, WindowShell& shell, std::atomic<bool>& show_requested,
                     const DrawPanels& panels);

// Sidebar choice of an entry: choosing Fitur while it is already selected returns to the grid;
// otherwise the sub-page is kept for when Fitur is chosen again.
void choose_entry(SettingsTab& tab, FeaturePage& feature_page, SettingsTab chosen);

enum class WindowButton : uint8_t { Close = 0, Minimize = 1, Maximize = 2 };
// Close hides (the process keeps running), minimise minimises, maximise toggles; a state the
// shell has not reported yet counts as not maximised.
void press_window_button(WindowShell& shell, WindowButton button);

// Width of the page column inside the central scroll area.
float page_column_width(float available_width);

struct PageHeaderText {
  const char* title;
  const char* subtitle;
};
// The header of the selected entry; nothing for Tentang, which has none.
std::optional<PageHeaderText> page_header_text(SettingsTab tab, FeaturePage feature_page);

}  // namespace qn::settings
