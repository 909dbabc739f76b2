#include "app/power.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "platform/fake/fake_power_source.h"
#include "support/desktop.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;
using platform::BluetoothBattery;
using platform::FakePowerSource;
using platform::SystemBattery;

// A cache due for a real poll on this clock.
app::PowerStatus due_cache(const Clock& clock) {
  app::PowerStatus cache;
  cache.force_next_poll(clock.now());
  return cache;
}

// One real poll of a fresh cache. Only the wanted parts are asked for.
TEST(PowerPoll, Table) {
  struct Case {
    const char* name;
    bool laptop, bluetooth;
    std::optional<SystemBattery> battery;
    std::vector<BluetoothBattery> devices;
    app::PowerReading expected;
  };
  const SystemBattery half{.percent = 50};
  const Case cases[] = {
      {"battery query fails", true, false, std::nullopt, {}, {}},
      {"no system battery", true, false, SystemBattery{.ac_online = true, .no_system_battery = true, .percent = 100},
       {}, {}},
      {"no level (255)", true, false, SystemBattery{.percent = 255}, {}, {}},
      {"above 100 %", true, false, SystemBattery{.ac_online = true, .percent = 101}, {}, {}},
      {"on battery", true, false, SystemBattery{.percent = 57}, {}, {false, 0, 0, 57}},
      {"empty battery", true, false, SystemBattery{.percent = 0}, {}, {false, 0, 0, 0}},
      {"on mains, full and not charging", true, false, SystemBattery{.ac_online = true, .percent = 100}, {},
       {false, 0, 1, 100}},
      {"charging without mains reported", true, false, SystemBattery{.charging = true, .percent = 12}, {},
       {false, 0, 1, 12}},
      {"no Bluetooth device", false, true, half, {}, {}},
      {"first device in order wins", false, true, half, {{"Headphones", 80}, {"Mouse", 40}}, {true, 80, 2, 0}},
      {"levels above 100 are skipped", false, true, half, {{"Broken", 255}, {"Odd", 101}, {"Mouse", 40}},
       {true, 40, 2, 0}},
      {"a flat device is present", false, true, half, {{"Odd", 101}, {"Flat", 0}}, {true, 0, 2, 0}},
      {"a full device is present", false, true, half, {{"Odd", 101}, {"Full", 100}}, {true, 100, 2, 0}},
      {"only insane levels", false, true, half, {{"Odd", 101}, {"Broken", 255}}, {}},
      {"both parts", true, true, half, {{"Mouse", 40}}, {true, 40, 0, 50}},
  };
  for (const auto& c : cases) {
    TestClock clock;
    FakePowerSource source;
    source.battery = c.battery;
    source.bluetooth = c.devices;
    app::PowerStatus cache = due_cache(clock);
    EXPECT_EQ(app::poll_power_status(cache, c.laptop, c.bluetooth, source, clock), c.expected) << c.name;
    EXPECT_EQ(source.battery_queries, c.laptop ? 1 : 0) << c.name;
    EXPECT_EQ(source.bluetooth_queries, c.bluetooth ? 1 : 0) << c.name;
  }
}

TEST(PowerPoll, NeitherPartWantedLeavesTheCacheAlone) {
  TestClock clock;
  FakePowerSource source;
  source.battery = SystemBattery{.percent = 40};
  app::PowerStatus cache{
      app::PowerReading{.bluetooth_present = true, .bluetooth_percent = 70, .laptop_charging = 0, .laptop_percent = 40},
      clock.now() - 1h};
  const app::PowerStatus before = cache;
  EXPECT_EQ(app::poll_power_status(cache, false, false, source, clock), app::PowerReading{});
  EXPECT_EQ(cache.last_poll, before.last_poll);
  EXPECT_EQ(cache.reading(), before.reading());
  EXPECT_EQ(source.battery_queries + source.bluetooth_queries, 0);
}

// A laptop at 64 % on battery with headphones at 90 %, and a cache due for a poll.
class PowerCache : public ::testing::Test {
 protected:
  PowerCache() {
    source.battery = SystemBattery{.percent = 64};
    source.bluetooth = {{"Headphones", 90}};
  }
  TestClock clock;
  FakePowerSource source;
  app::PowerStatus cache = due_cache(clock);
};

TEST_F(PowerCache, PollsAtMostEveryTenSeconds) {
  const app::PowerReading first = app::poll_power_status(cache, true, true, source, clock);
  EXPECT_EQ(first, (app::PowerReading{true, 90, 0, 64}));
  EXPECT_EQ(source.battery_queries, 1);

  // Calls 100 ms apart, up to just under 10 s, answer from the cache.
  source.battery = SystemBattery{.ac_online = true, .percent = 65};
  for (int i = 0; i < 99; ++i) {
    clock.advance(100ms);
    EXPECT_EQ(app::poll_power_status(cache, true, true, source, clock), first);
  }
  clock.advance(99ms);  // 9.999 s after the poll
  EXPECT_EQ(app::poll_power_status(cache, true, true, source, clock), first);
  EXPECT_EQ(source.battery_queries, 1);
  EXPECT_EQ(source.bluetooth_queries, 1);

  clock.advance(1ms);
  EXPECT_EQ(app::poll_power_status(cache, true, true, source, clock), (app::PowerReading{true, 90, 1, 65}));
  EXPECT_EQ(source.battery_queries, 2);
}

TEST_F(PowerCache, CachedCallsClearTheUnwantedParts) {
  app::poll_power_status(cache, true, true, source, clock);

  clock.advance(1s);
  EXPECT_EQ(app::poll_power_status(cache, true, false, source, clock), (app::PowerReading{false, 90, 0, 64}));
  EXPECT_FALSE(cache.bluetooth_present);
  clock.advance(1s);
  const app::PowerReading r = app::poll_power_status(cache, false, true, source, clock);
  EXPECT_EQ(r.laptop_charging, 2);
  EXPECT_FALSE(r.bluetooth_present);  // cleared above, not read again before 10 s
  EXPECT_EQ(source.battery_queries + source.bluetooth_queries, 2);
}

TEST(PowerPoll, ForcedFailedAndFuturePolls) {
  TestClock clock;
  FakePowerSource source;
  source.battery = std::nullopt;
  app::PowerStatus cache = due_cache(clock);

  // A failure is a poll too: the next second does not ask again.
  EXPECT_EQ(app::poll_power_status(cache, true, false, source, clock).laptop_charging, 2);
  source.battery = SystemBattery{.percent = 30};
  clock.advance(1s);
  EXPECT_EQ(app::poll_power_status(cache, true, false, source, clock).laptop_charging, 2);
  EXPECT_EQ(source.battery_queries, 1);

  // A battery option switched on: the caller forces the next call to poll.
  cache.force_next_poll(clock.now());
  EXPECT_EQ(app::poll_power_status(cache, true, false, source, clock).laptop_percent, 30);
  EXPECT_EQ(source.battery_queries, 2);

  // A last poll in the future never polls.
  cache.last_poll = clock.now() + 1h;
  clock.advance(30s);
  app::poll_power_status(cache, true, false, source, clock);
  EXPECT_EQ(source.battery_queries, 2);
}

// Through the worker: a real poll only asks; the cache keeps its last reading until the sample has
// come in, and the next call after that takes it. The 10 s rule counts from the ask.
TEST(PowerWorker, ASampleReachesTheCacheOnTheCallAfterItCameIn) {
  TestClock clock;
  auto source = std::make_shared<FakePowerSource>();
  source->battery = SystemBattery{.percent = 64};
  source->bluetooth = {{"Headphones", 90}};
  auto worker = PowerWorker::start(source);
  ASSERT_NE(worker, nullptr);
  app::PowerStatus cache = due_cache(clock);
  cache.laptop_charging = 1;
  cache.laptop_percent = 20;

  const app::PowerReading first = app::poll_power_status(cache, true, true, *worker, clock);
  EXPECT_EQ(cache.last_poll, clock.now());
  // Whether the sample came in already depends on the worker; the old reading or the new one.
  EXPECT_TRUE(first == (app::PowerReading{false, 0, 1, 20}) || first == (app::PowerReading{true, 90, 0, 64}));
  EXPECT_TRUE(test::eventually([&] {
    clock.advance(100ms);
    return app::poll_power_status(cache, true, true, *worker, clock) == app::PowerReading{true, 90, 0, 64};
  }, 5s));
  EXPECT_EQ(source->battery_queries, 1) << "within 10 s of the ask";

  // The battery saver the same way.
  source->saver = true;
  worker->ask_battery_saver();
  std::optional<bool> saver;
  EXPECT_TRUE(test::eventually([&] { return (saver = worker->take_battery_saver()).has_value(); }, 5s));
  EXPECT_EQ(saver, true);
  EXPECT_EQ(worker->take_battery_saver(), std::nullopt) << "taken once";
}

// On the caller's thread the worker answers within the call: the same readings as asking the
// source directly; and without a source everything reads as missing.
TEST(PowerWorker, OnTheCallersThreadItAnswersAtOnce) {
  TestClock clock;
  auto source = std::make_shared<FakePowerSource>();
  source->battery = SystemBattery{.ac_online = true, .percent = 77};
  auto worker = PowerWorker::on_caller_thread(source);
  app::PowerStatus cache = due_cache(clock);
  EXPECT_EQ(app::poll_power_status(cache, true, true, *worker, clock), (app::PowerReading{false, 0, 1, 77}));
  worker->ask_battery_saver();
  EXPECT_EQ(worker->take_battery_saver(), false);

  auto none = PowerWorker::on_caller_thread(nullptr);
  app::PowerStatus empty = due_cache(clock);
  EXPECT_EQ(app::poll_power_status(empty, true, true, *none, clock), app::PowerReading{});
  none->ask_battery_saver();
  EXPECT_EQ(none->take_battery_saver(), false);
}

}  // namespace
}  // namespace qn::app
