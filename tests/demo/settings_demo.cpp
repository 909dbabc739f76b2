// The settings window on its own, with nothing behind it: no file is written, the autostart entry
// lives in memory. For looking at the window and for the window test, which writes "show" lines to
// its standard input to ask for the window from another thread, as the tray does.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/flags.h"

#include "settings/glfw_runner.h"

namespace {

class MemoryAutostart final : public qn::settings::Autostart {
 public:
  bool exists() override { return present_; }
  void write(const std::string&) override { present_ = true; }
  void remove() override { present_ = false; }

 private:
  bool present_ = false;
};

}  // namespace

int main() {
  qn::settings::SettingsServices services;
  services.autostart = std::make_shared<MemoryAutostart>();
  services.poll_power = [] { return qn::settings::PowerReading{0, 0, 2, 0}; };
  services.save_config = [](const qn::app::AppConfig&) {};
  services.executable_path = [] { return std::optional<std::string>("/usr/bin/quartznook"); };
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
