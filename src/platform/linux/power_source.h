#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/power_source.h"

namespace qn::platform {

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
