#pragma once
// The settings window on GLFW with ImGui's OpenGL 3 renderer: the window, the event loop that runs
// a frame only on input or on a repaint request, and the thread-safe handle other threads use to
// wake it.
#include <atomic>
#include <expected>
#include <string>

#include "settings/settings_app.h"

namespace qn::settings {

inline constexpr const char* SETTINGS_WINDOW_TITLE = "quartzNook — Settings";

// Opens the window (800 × 640, at least 660 × 520, resizable, without the system's frame), creates
// the settings app and runs the event loop on the calling thread, which must be the main thread.
// Returns when `stop` (if given) is set and the loop wakes, else only when the process ends; an
// error when there is no display or no OpenGL 3 context.
[[nodiscard]] std::expected<void, std::string> run_settings_window(app::SharedConfig config, SettingsServices services,
                                                                   const std::atomic<bool>* stop = nullptr);

}  // namespace qn::settings
