#pragma once
// What the settings window needs from the rest of the program, handed in at creation so the
// window's rules run against fakes in tests. The composition root (main/system.h) gives the real ones.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/config.h"
#include "app/config_file.h"
#include "base/clock.h"
#include "clock/prayer.h"
#include "platform/autostart.h"
#include "platform/power_source.h"

namespace qn::settings {

struct SettingsServices {
  std::shared_ptr<platform::Autostart> autostart;
  // Read through the window's own power cache, at most every 10 s.
  std::shared_ptr<platform::PowerSource> power_source;
  const Clock* clock = &system_clock();
  // Starts the window's own prayer service, once, at creation; it feeds the prayer sub-page's
  // preview. Empty: a service that never answers.
  std::function<std::shared_ptr<clock::PrayerService>()> start_prayer_service;
  // Saves the configuration file: prepared with the shared record's write lock held, written after.
  // Empty steps: nothing is saved.
  app::ConfigSaver save_config{nullptr, nullptr};
  // The full path of the running program, or nothing when it cannot be found.
  std::function<std::optional<std::filesystem::path>()> executable_path;
};

}  // namespace qn::settings
