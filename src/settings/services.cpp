#include "settings/services.h"

#include "app/config_file.h"
#include "platform/known_folders.h"

namespace qn::settings {

SettingsServices system_settings_services() {
  SettingsServices s;
  s.autostart = std::make_shared<platform::LinuxAutostart>(platform::system_known_folders());
  s.power_source = platform::make_linux_power_source();
  s.clock = &system_clock();
  s.save_config = [](const app::AppConfig& config) { app::save_config(config); };
  s.executable_path = [] { return platform::running_executable(); };
  return s;
}

}  // namespace qn::settings
