#pragma once
// The laptop battery and a Bluetooth device's battery for the pill, the clock page and the battery
// popups. Reading them costs system calls (the Bluetooth part a walk over the devices), so every
// caller keeps its own small cache and really polls at most once per 10 s.
#include <chrono>
#include <cstdint>

#include "base/clock.h"
#include "platform/power_source.h"

namespace qn::app {

inline constexpr std::chrono::seconds POWER_POLL_INTERVAL{10};

// What callers get; may be held packed in four bytes.
// laptop_charging: 0 on battery, 1 charging or on mains, 2 no battery / no reading / not asked.
inline constexpr uint8_t NO_LAPTOP_BATTERY = 2;

struct PowerReading {
  bool bluetooth_present = false;  // a connected Bluetooth device reports a level
  uint8_t bluetooth_percent = 0;   // meaningless while bluetooth_present is false
  uint8_t laptop_charging = NO_LAPTOP_BATTERY;
  uint8_t laptop_percent = 0;      // meaningless while laptop_charging is 2
  bool operator==(const PowerReading&) const = default;
};

// One caller's cache. Belongs to one thread.
struct PowerStatus {
  Instant last_poll{};  // when a real poll last filled the cache
  bool bluetooth_present = false;
  uint8_t bluetooth_percent = 0;
  uint8_t laptop_charging = NO_LAPTOP_BATTERY;
  uint8_t laptop_percent = 0;

  PowerReading reading() const { return {bluetooth_present, bluetooth_percent, laptop_charging, laptop_percent}; }
  // Makes the next poll_power_status a real poll (a battery option was switched on, or a
  // cache that should read at once).
  void force_next_poll(Instant now) { last_poll = now - POWER_POLL_INTERVAL; }
};

// The reading for the parts the caller wants. Neither part: the empty reading, and the cache is
// left as it is. Within 10 s of the last real poll (or with last_poll in the future): the cached
// reading, with the unwanted parts cleared in the cache. Otherwise the source is asked for the
// wanted parts; a failed query is an empty part and still counts as a poll.
PowerReading poll_power_status(PowerStatus& cache, bool laptop, bool bluetooth, platform::PowerSource& source,
                               const Clock& clock);

// Whether the system's battery saver is on; false when it cannot be told.
bool battery_saver_on(platform::PowerSource& source);

}  // namespace qn::app
