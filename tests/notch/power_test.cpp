/*
 * Checks poll_power_status against a fake power source and a clock that moves only when a test
 * advances it. A test fills the source, passes a PowerStatus cache with two switches, laptop first
 * and Bluetooth second, and compares the returned PowerReading. The cache carries the last poll
 * time and the last values from call to call, so the order of calls and clock steps matters. The
 * source counts its queries, which shows whether an answer was read anew or came from the cache.
 */
#include "notch/power.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "platform/fake/fake_power_source.h"

namespace qn::notch {
namespace {

using namespace std::chrono_literals;
using platform::BluetoothBattery;
using platform::FakePowerSource;
using platform::SystemBattery;

// A cache due for a real poll on this clock.
PowerStatus due_cache(const Clock& clock) {
  PowerStatus cache;
  // Forced against the test's own clock, so the very first call asks the source although no time
  // has passed.
  cache.force_next_poll(clock.now());
  return cache;
}

TEST(PowerPoll, LaptopTable) {
  struct Case {
    const char* name;
    std::optional<SystemBattery> battery;
    uint8_t charging;
    uint8_t percent;
  };
  // Charging is 2 when there is no usable laptop reading, 1 on mains or while charging, and 0 on
  // battery. Levels above 100 count as no reading, while 0 is a real level.
  const Case cases[] = {
      {"query fails", std::nullopt, 2, 0},
      {"no system battery", SystemBattery{.ac_online = true, .no_system_battery = true, .percent = 100}, 2, 0},
      {"no level (255)", SystemBattery{.percent = 255}, 2, 0},
      {"above 100 %", SystemBattery{.ac_online = true, .percent = 101}, 2, 0},
      {"on battery", SystemBattery{.percent = 57}, 0, 57},
      {"empty battery", SystemBattery{.percent = 0}, 0, 0},
      {"on mains, full and not charging", SystemBattery{.ac_online = true, .percent = 100}, 1, 100},
      {"charging without mains reported", SystemBattery{.charging = true, .percent = 12}, 1, 12},
  };
  for (const auto& c : cases) {
    // Clock, source and cache are new for each case. A shared cache would answer the second case
    // from the first one's poll.
    TestClock clock;
    FakePowerSource source;
    source.battery = c.battery;
    PowerStatus cache = due_cache(clock);
    const PowerReading r = poll_power_status(cache, true, false, source, clock);
    EXPECT_EQ(r.laptop_charging, c.charging) << c.name;
    // With 2 there is no level to speak of, so the percent is left unchecked.
    if (c.charging != 2) {
      EXPECT_EQ(r.laptop_percent, c.percent) << c.name;
    }
    EXPECT_FALSE(r.bluetooth_present) << c.name;
    // The switch for Bluetooth is off, so that part must not even be queried.
    EXPECT_EQ(source.bluetooth_queries, 0) << c.name;
  }
}

TEST(PowerPoll, FirstBluetoothDeviceWithASaneLevelWins) {
  struct Case {
    std::vector<BluetoothBattery> devices;
    bool present;
    uint8_t percent;
  };
  // List order decides, not the name: after Broken at 255 is passed over, Mouse at 40 wins over
  // Headphones at 80. A level of 0 is accepted, 101 is not.
  const Case cases[] = {
      {{}, false, 0},
      {{{"Headphones", 80}, {"Mouse", 40}}, true, 80},
      {{{"Broken", 255}, {"Mouse", 40}, {"Headphones", 80}}, true, 40},
      {{{"Odd", 101}, {"Flat", 0}}, true, 0},
      {{{"Odd", 101}, {"Broken", 255}}, false, 0},
  };
  for (const auto& c : cases) {
    TestClock clock;
    FakePowerSource source;
    source.bluetooth = c.devices;
    PowerStatus cache = due_cache(clock);
    const PowerReading r = poll_power_status(cache, false, true, source, clock);
    EXPECT_EQ(r.bluetooth_present, c.present);
    if (c.present) {
      EXPECT_EQ(r.bluetooth_percent, c.percent);
    }
    // The unwanted laptop part reads as 2, the same as having no battery.
    EXPECT_EQ(r.laptop_charging, 2);
    EXPECT_EQ(source.battery_queries, 0);
  }
}

TEST(PowerPoll, NeitherPartWantedLeavesTheCacheAlone) {
  TestClock clock;
  FakePowerSource source;
  source.battery = SystemBattery{.percent = 40};
  // An hour old, so a poll would be due. The values differ from the defaults, so any change to the
  // cache would show.
  PowerStatus cache{.last_poll = clock.now() - 1h,
                    .bluetooth_present = true,
                    .bluetooth_percent = 70,
                    .laptop_charging = 0,
                    .laptop_percent = 40};
  const PowerStatus before = cache;
  // The caller gets an empty reading, yet the cache keeps its poll time and its values.
  EXPECT_EQ(poll_power_status(cache, false, false, source, clock), PowerReading{});
  EXPECT_EQ(cache.last_poll, before.last_poll);
  EXPECT_EQ(cache.reading(), before.reading());
  EXPECT_EQ(source.battery_queries + source.bluetooth_queries, 0);
}

TEST(PowerPoll, PollsAtMostEveryTenSeconds) {
  TestClock clock;
  FakePowerSource source;
  source.battery = SystemBattery{.percent = 64};
  source.bluetooth = {{"Headphones", 90}};
  PowerStatus cache = due_cache(clock);

  const PowerReading first = poll_power_status(cache, true, true, source, clock);
  // In order: Bluetooth present, its percent, laptop charging, laptop percent.
  EXPECT_EQ(first, (PowerReading{true, 90, 0, 64}));
  EXPECT_EQ(source.battery_queries, 1);

  // Calls 100 ms apart, up to just under 10 s, answer from the cache.
  source.battery = SystemBattery{.ac_online = true, .percent = 65};
  // 99 steps of 100 ms reach 9.9 s. The source already says 65 % on mains, so a call that polled
  // too early would return something other than first.
  for (int i = 0; i < 99; ++i) {
    clock.advance(100ms);
    EXPECT_EQ(poll_power_status(cache, true, true, source, clock), first);
  }
  clock.advance(99ms);  // 9.999 s after the poll
  EXPECT_EQ(poll_power_status(cache, true, true, source, clock), first);
  EXPECT_EQ(source.battery_queries, 1);
  EXPECT_EQ(source.bluetooth_queries, 1);

  // Exactly 10 s after the poll: the limit itself already counts as due.
  clock.advance(1ms);
  EXPECT_EQ(poll_power_status(cache, true, true, source, clock), (PowerReading{true, 90, 1, 65}));
  EXPECT_EQ(source.battery_queries, 2);
}

TEST(PowerPoll, CachedCallsClearTheUnwantedParts) {
  TestClock clock;
  FakePowerSource source;
  source.battery = SystemBattery{.percent = 64};
  source.bluetooth = {{"Headphones", 90}};
  PowerStatus cache = due_cache(clock);
  poll_power_status(cache, true, true, source, clock);

  clock.advance(1s);
  // Only the present flag is cleared; the old 90 % stays in the reading, so the percent means
  // nothing without the flag.
  EXPECT_EQ(poll_power_status(cache, true, false, source, clock), (PowerReading{false, 90, 0, 64}));
  // The flag is cleared in the cache itself, not just in the returned copy, which is why wanting
  // Bluetooth again a second later does not bring it back.
  EXPECT_FALSE(cache.bluetooth_present);
  clock.advance(1s);
  const PowerReading r = poll_power_status(cache, false, true, source, clock);
  EXPECT_EQ(r.laptop_charging, 2);
  EXPECT_FALSE(r.bluetooth_present);  // cleared above, not read again before 10 s
  // One query of each kind, both from the first call.
  EXPECT_EQ(source.battery_queries + source.bluetooth_queries, 2);
}

TEST(PowerPoll, ForcedFailedAndFuturePolls) {
  TestClock clock;
  FakePowerSource source;
  source.battery = std::nullopt;
  PowerStatus cache = due_cache(clock);

  // A failure is a poll too: the next second does not ask again.
  EXPECT_EQ(poll_power_status(cache, true, false, source, clock).laptop_charging, 2);
  // The battery can be read from here on, but the failed poll also started the 10 s wait, so a
  // second later the answer is still 2.
  source.battery = SystemBattery{.percent = 30};
  clock.advance(1s);
  EXPECT_EQ(poll_power_status(cache, true, false, source, clock).laptop_charging, 2);
  EXPECT_EQ(source.battery_queries, 1);

  // A battery option switched on: the caller forces the next call to poll.
  cache.force_next_poll(clock.now());
  // Forcing lifts the wait at once: no time has passed since the last call.
  EXPECT_EQ(poll_power_status(cache, true, false, source, clock).laptop_percent, 30);
  EXPECT_EQ(source.battery_queries, 2);

  // A last poll in the future never polls.
  cache.last_poll = clock.now() + 1h;
  // The last poll is still 59 min 30 s ahead, so 30 s of waiting do not make one due and the count
  // stays at 2.
  clock.advance(30s);
  poll_power_status(cache, true, false, source, clock);
  EXPECT_EQ(source.battery_queries, 2);
}

}  // namespace
}  // namespace qn::notch
