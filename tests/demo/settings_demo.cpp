// The settings window on its own, with nothing behind it: no file is written, the autostart entry
// lives in memory, there is no battery, and nothing is copied or opened. For looking at the window
// and for the window test, which writes "show" lines to its standard input to ask for the window
// from another thread, as the tray does.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/flags.h"
#include "platform/fake/fake_autostart.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_power_source.h"
#include "platform/fake/fake_shell.h"
#include "settings/glfw_runner.h"

int main() {
  qn::settings::SettingsServices services;
  services.autostart = std::make_shared<qn::platform::FakeAutostart>();
  services.power_source = std::make_shared<qn::platform::FakePowerSource>();
  services.save_config = qn::app::ConfigSaver{nullptr, nullptr};
  services.executable_path = [] { return std::optional<std::filesystem::path>("/usr/bin/quartznook"); };
  // Copies and opened folders go nowhere; there is no folder dialog and no update service.
  services.clipboard = std::make_shared<qn::platform::FakeClipboard>();
  services.shell = std::make_shared<qn::platform::FakeShell>();
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "show") qn::app::request_show_settings();
    }
  }).detach();
  auto result = qn::settings::run_settings_window(qn::make_shared_record<qn::app::AppConfig>(), services);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
