#pragma once
// Power state scripted by the test; counts the queries so a test can tell a real poll from a
// cached one.
#include "platform/power_source.h"

namespace qn::platform {

class FakePowerSource final : public PowerSource {
 public:
  std::optional<SystemBattery> battery = SystemBattery{.no_system_battery = true};
  bool saver = false;
  std::vector<BluetoothBattery> bluetooth;
  int battery_queries = 0;
  int bluetooth_queries = 0;
  int saver_queries = 0;

  std::optional<SystemBattery> system_battery() override {
    ++battery_queries;
    return battery;
  }
  bool battery_saver_on() override {
    ++saver_queries;
    return saver;
  }
  std::vector<BluetoothBattery> bluetooth_batteries() override {
    ++bluetooth_queries;
    return bluetooth;
  }
};

}  // namespace qn::platform
