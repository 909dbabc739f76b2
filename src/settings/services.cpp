#include "settings/services.h"

#include "app/config_file.h"
#include "platform/known_folders.h"

namespace qn::settings {

SettingsServices system_settings_services() {
  SettingsServices s;
  s.autostart = std::make_shared<platform::LinuxAutostart>(platform::system_known_folders());
  s.power_source = platform::make_linux_power_source();
  s.clock = &system_clock();
  // The prayer-times worker is not built yet (no issue covers it so far); until it is, the window's
  // service never answers and the preview stays at "loading".
  s.start_prayer_service = [] { return std::make_shared<clock::AbsentPrayer>(); };
  s.save_config = [](const app::AppConfig& config) { app::save_config(config); };
  s.executable_path = [] { return platform::running_executable(); };
  return s;
}

}  // namespace qn::settings
