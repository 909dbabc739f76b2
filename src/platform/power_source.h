#pragma once
// The machine's power state: the system battery and the mains line, the battery-saver switch and
// the battery levels that Bluetooth devices report.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qn::platform {

// The system battery as one composite reading.
struct SystemBattery {
  bool ac_online = false;          // running on mains power
  bool no_system_battery = false;  // the machine has no battery at all
  bool charging = false;           // a battery is charging
  uint32_t percent = 255;          // charge 0..100; 255 when the system has no level
  bool operator==(const SystemBattery&) const = default;
};

// A Bluetooth device that reports a battery level.
struct BluetoothBattery {
  std::string name;
  uint32_t level = 0;  // as the device reports it; a sane one is 0..100
  bool operator==(const BluetoothBattery&) const = default;
};

class PowerSource {
 public:
  virtual ~PowerSource() = default;
  // Empty when the system battery cannot be queried.
  virtual std::optional<SystemBattery> system_battery() = 0;
  // True when the system's battery saver (power-saving profile) is on; false when unknown.
  virtual bool battery_saver_on() = 0;
  // The connected devices reporting a level, in the system's enumeration order.
  virtual std::vector<BluetoothBattery> bluetooth_batteries() = 0;
};


// The running system's batteries and battery saver. Safe to call from several threads.
[[nodiscard]] std::unique_ptr<PowerSource> make_power_source();

}  // namespace qn::platform
