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

// Where the Linux backend reads. Defaults are the running system's.
struct LinuxPowerOptions {
  std::filesystem::path sysfs_root = "/sys/class/power_supply";
  // A D-Bus address for power-profiles-daemon and BlueZ; empty: the system bus.
  std::string bus_address;
  // Upper bound of each D-Bus call.
  std::chrono::milliseconds call_timeout{1000};
};

// sysfs for the battery and the mains line, power-profiles-daemon for battery saver, BlueZ for
// the Bluetooth levels. Safe to call from several threads.
std::unique_ptr<PowerSource> make_linux_power_source(LinuxPowerOptions options = {});

}  // namespace qn::platform
