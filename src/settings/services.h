#pragma once
// What the settings window needs from the rest of the program, handed in at creation so the
// window's rules can run against fakes. main wires the real ones.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"

namespace qn::settings {

// The per-user autostart entry "quartzNook". Every failure is swallowed by the backend: a failed
// read says "absent", a failed write or removal leaves the entry as it was.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool exists() = 0;
  // Creates or replaces the entry so that the session runs this command line.
  virtual void write(const std::string& command_line) = 0;
  virtual void remove() = 0;
};

// The command line the autostart entry holds: the program path in double quotes, then " --silent".
std::string autostart_command(std::string_view executable_path);

// One frame's power reading: Bluetooth found (0 or 1), Bluetooth percent, laptop state (0 on
// battery, 1 on mains or charging, 2 unknown), laptop percent.
using PowerReading = std::array<uint8_t, 4>;

struct SettingsServices {
  std::shared_ptr<Autostart> autostart;
  // Called every frame; it keeps its own poll cache and touches the system at most every 10 s.
  // The cache starts with its last poll 10 s in the past, so the first frame polls at once.
  std::function<PowerReading()> poll_power;
  // Writes the configuration file; called with the shared record's write lock held.
  std::function<void(const app::AppConfig&)> save_config;
  // The full path of the running program, or nothing when it cannot be found.
  std::function<std::optional<std::string>()> executable_path;
};

}  // namespace qn::settings
