#include "app/power.h"

namespace qn::app {

PowerReading poll_power_status(PowerStatus& cache, bool laptop, bool bluetooth, platform::PowerSource& source,
                               const Clock& clock) {
  if (!laptop && !bluetooth) return PowerReading{};

  const Instant now = clock.now();
  if (cache.last_poll > now || now - cache.last_poll < POWER_POLL_INTERVAL) {
    if (!laptop) cache.laptop_charging = 2;
    if (!bluetooth) cache.bluetooth_present = false;
    return cache.reading();
  }

  cache.laptop_charging = 2;
  if (laptop) {
    const auto battery = source.system_battery();
    if (battery && !battery->no_system_battery && battery->percent <= 100) {
      cache.laptop_percent = static_cast<uint8_t>(battery->percent);
      cache.laptop_charging = (battery->ac_online || battery->charging) ? 1 : 0;
    }
  }

  cache.bluetooth_present = false;
  if (bluetooth) {
    // The first device in enumeration order with a sane level wins; its name is not shown.
    for (const auto& device : source.bluetooth_batteries()) {
      if (device.level <= 100) {
        cache.bluetooth_present = true;
        cache.bluetooth_percent = static_cast<uint8_t>(device.level);
        break;
      }
    }
  }

  cache.last_poll = now;
  return cache.reading();
}

bool battery_saver_on(platform::PowerSource& source) { return source.battery_saver_on(); }

}  // namespace qn::app
