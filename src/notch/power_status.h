#pragma once
// The power cache the overlay keeps and the reading handed to its users. The polling itself
// (poll_power_status, battery_saver_on) belongs to the power poller; these are only the records.
#include <cstdint>

#include "base/clock.h"

namespace qn::notch {

// laptop_charging: 0 on battery, 1 charging or on mains, 2 no battery / no reading / not asked.
inline constexpr uint8_t NO_LAPTOP_BATTERY = 2;

struct PowerReading {
  bool bluetooth_present = false;
  uint8_t bluetooth_percent = 0;  // meaningless while bluetooth_present is false
  uint8_t laptop_charging = NO_LAPTOP_BATTERY;
  uint8_t laptop_percent = 0;  // meaningless while laptop_charging is 2
  bool operator==(const PowerReading&) const = default;
};

struct PowerStatus {
  Instant last_poll{};  // when the cache was last filled by a real poll
  bool bluetooth_present = false;
  uint8_t bluetooth_percent = 0;
  uint8_t laptop_charging = NO_LAPTOP_BATTERY;
  uint8_t laptop_percent = 0;

  PowerReading reading() const { return {bluetooth_present, bluetooth_percent, laptop_charging, laptop_percent}; }
};

}  // namespace qn::notch
