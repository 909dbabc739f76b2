#pragma once
// The laptop battery and a Bluetooth device's battery for the pill, the clock page and the battery
// popups. Reading them costs system calls (the Bluetooth part a walk over the devices), so every
// caller keeps its own small cache and really polls at most once per 10 s.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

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

// One caller's cache: the last reading and when a real poll took it. Belongs to one thread.
struct PowerStatus : PowerReading {
  Instant last_poll{};  // when a real poll last filled the cache

  PowerReading reading() const { return *this; }
  // Makes the next poll_power_status a real poll (a battery option was switched on, or a
  // cache that should read at once).
  void force_next_poll(Instant now) { last_poll = now - POWER_POLL_INTERVAL; }
};

// The parts a real poll reads.
struct PowerQuery {
  bool laptop = false;
  bool bluetooth = false;
  bool operator==(const PowerQuery&) const = default;
};

// What a real poll found: the system battery (charging state, percent) and the first Bluetooth
// level, each when it was asked for and found.
struct PowerSample {
  struct Laptop {
    uint8_t charging = 0;
    uint8_t percent = 0;
  };
  std::optional<Laptop> laptop;
  std::optional<uint8_t> bluetooth;
};

// A real poll's queries of the source.
PowerSample read_power_sample(const PowerQuery& query, platform::PowerSource& source);

// The reading for the parts the caller wants. Neither part: the empty reading, and the cache is
// left as it is. Within 10 s of the last real poll (or with last_poll in the future): the cached
// reading, with the unwanted parts cleared in the cache. Otherwise the source is asked for the
// wanted parts; a failed query is an empty part and still counts as a poll.
PowerReading poll_power_status(PowerStatus& cache, bool laptop, bool bluetooth, platform::PowerSource& source,
                               const Clock& clock);

// Whether the system's battery saver is on; false when it cannot be told.
bool battery_saver_on(platform::PowerSource& source);

// The source asked on a thread of its own ("quartzNook power"), for a caller that must never wait:
// the overlay, whose frames would stop for as long as a hung D-Bus service takes to time out. Asks
// never block; an answer is taken by a later call once it has come in. While a query is being
// answered, a newer ask waits for it and runs next (an older waiting one is replaced).
class PowerWorker {
 public:
  // The worker thread; nullptr when it cannot be started.
  static std::unique_ptr<PowerWorker> start(std::shared_ptr<platform::PowerSource> source);
  // Answers each ask at once on the asking thread, for tests that script the source. Without a
  // source every answer is empty (no battery, no device, no battery saver).
  static std::unique_ptr<PowerWorker> on_caller_thread(std::shared_ptr<platform::PowerSource> source);

  // Stops the thread without waiting for it: a call in progress ends on its own, and its answer
  // goes nowhere.
  ~PowerWorker();
  PowerWorker(const PowerWorker&) = delete;
  PowerWorker& operator=(const PowerWorker&) = delete;

  void ask(const PowerQuery& query);
  std::optional<PowerSample> take_sample();
  void ask_battery_saver();
  std::optional<bool> take_battery_saver();

  struct State;

 private:
  explicit PowerWorker(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// poll_power_status for a caller with a worker: the same 10 s rule, but a real poll only asks the
// worker; the sample it brings is put into the cache by the first call after it came in, and until
// then the cache keeps its last reading.
PowerReading poll_power_status(PowerStatus& cache, bool laptop, bool bluetooth, PowerWorker& worker,
                               const Clock& clock);

}  // namespace qn::app
