#include "main/system.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/config_file.h"
#include "app/system_defaults.h"
#include "gfx/canvas.h"
#include "platform/autostart.h"
#include "platform/desktop_probe.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/x11_threads.h"
#include "platform/message_windows.h"
#include "platform/power_source.h"
#include "platform/tray.h"
#include "platform/window_system.h"

namespace qn::main {

void prepare_platform() {
  platform::prepare_x11_for_threads();
  platform::install_x11_connection_loss_handler([] {
    // Held until the process has ended: a save in progress finishes, no other starts.
    static std::optional<std::unique_lock<std::mutex>> saves;
    saves.emplace(app::lock_config_saves());
  });
}

std::expected<void, std::string> check_display() { return platform::check_x11_display(); }

notch::OverlayDeps system_overlay_deps() {
  notch::OverlayDeps d;
  d.clock = std::make_shared<SystemClock>();
  d.message_windows = platform::make_message_windows();
  d.make_tray = [](const platform::TrayIconSpec& spec) { return platform::make_tray(spec); };
  d.make_window_system = [] { return platform::make_window_system(); };
  d.canvas_factory = gfx::cairo_canvas_factory();
  d.power = platform::make_power_source();
  d.make_desktop_probe = [] { return platform::make_desktop_probe(); };
  d.end_process = [] {
    // Detached threads are still running: no static destructors, no exit handlers.
    std::fflush(stderr);
    std::_Exit(0);
  };
  return d;
}

settings::SettingsServices system_settings_services() {
  settings::SettingsServices s;
  s.autostart = platform::make_autostart(app::system_folders());
  s.power_source = platform::make_power_source();
  s.clock = &system_clock();
  // TODO(prayer): the window's own prayer service; until the prayer-times worker is there it never
  // answers and the preview stays at "loading".
  s.start_prayer_service = [] { return std::make_shared<clock::AbsentPrayer>(); };
  s.save_config = app::ConfigSaver{};
  s.executable_path = [] { return platform::running_executable(); };
  return s;
}

void overlay_thread_entry(app::SharedConfig config) { notch::run_overlay(std::move(config), system_overlay_deps()); }

}  // namespace qn::main
