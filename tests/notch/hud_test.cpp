/*
 * Drives the popup rules tick by tick and checks which event ends up in the one slot held by
 * `NotchState`. Most tests set readings on the fixture, call `tick`, which moves a test clock and
 * runs `raise_system_huds`, and then look at the slot through `shown`. The state remembers the
 * last battery, volume, Caps Lock and Bluetooth readings, so a first tick only stores them and
 * later ticks are compared with what came before. Device, shelf, prayer and timer popups are
 * raised by direct calls into the same slot, where a later raise replaces an earlier one.
 */
#include "notch/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/config.h"
#include "clock/focus_timer.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

using std::chrono::milliseconds;

class HudTest : public ::testing::Test {
 protected:
  // One tick of the system-state rules with the battery reading given.
  std::optional<HudEvent> tick(app::PowerReading power, bool caps = false) {
    // At 16 ms a tick, even the longest table of 17 steps lasts 272 ms, well under the shortest
    // display time of 2100 ms. A popup therefore leaves the slot between steps through
    // `clear_slot`, not by expiring.
    clock.advance(milliseconds(16));
    return raise_system_huds(state, config, caps, power, clock.now());
  }
  // A `charging` of 0 means on battery and 1 means on the charger. The step table also passes 2
  // for a tick that brings no reading.
  static app::PowerReading battery(uint8_t charging, uint8_t percent) {
    app::PowerReading r;
    r.laptop_charging = charging;
    r.laptop_percent = percent;
    return r;
  }
  // Null when nothing is shown. The pointer leads into `state`, so it must be fetched again after
  // a tick or a `clear_slot`.
  const HudEvent* shown() const { return state.hud.event ? &*state.hud.event : nullptr; }
  // Drops whatever is shown so the next raise can be seen on its own.
  void clear_slot() { state.hud.event.reset(); }

  NotchState state;
  // The tests rely on the popups being switched on by default; a test that needs one off sets its
  // flag itself.
  app::AppConfig config;
  TestClock clock;
};

TEST_F(HudTest, DisplayTimes) {
  const std::pair<HudEvent, int> cases[] = {
      {HudVolume{}, 2100},        {HudCapsLock{}, 2100},      {HudBattery{}, 2800},   {HudBluetooth{}, 2800},
      {HudDevice{}, 2800},        {HudPrayer{}, 7500},        {HudShelfReceived{}, 4200}, {HudShelfRejected{}, 3600},
      {HudShelfSent{}, 3600},     {HudShelfError{}, 3800},    {HudTimerDone{}, 5000},
  };
  // The variant index tells which row failed.
  for (const auto& [event, ms] : cases) EXPECT_EQ(hud_display_time(event), milliseconds(ms)) << event.index();
}

TEST_F(HudTest, FirstReadingOnlyStored) {
  // The laptop at 10 % when the program starts: nothing at the first reading...
  EXPECT_EQ(tick(battery(0, 10)), std::nullopt);
  EXPECT_EQ(shown(), nullptr);
  // ...the low popup at the next one.
  auto popup = tick(battery(0, 10));
  // Fatal on purpose: the next line dereferences the optional.
  ASSERT_TRUE(popup);
  EXPECT_EQ(*popup, HudEvent(HudBattery{10, false, true}));
}

TEST_F(HudTest, BatteryLowOnceAndReArmAt26) {
  struct Step {
    uint8_t charging, percent;
    // The popup this step must raise, or empty when the slot must stay empty.
    std::optional<HudBattery> raised;
  };
  // The rows are one continuous run on one state, so moving or dropping a row changes what later
  // rows mean. The second low popup at 20 needs the 26 before it, and the last row needs the
  // reading with 2 to have left the stored 15 % on battery alone.
  const Step steps[] = {
      {0, 40, std::nullopt},               // first reading
      {0, 21, std::nullopt},
      {0, 20, HudBattery{20, false, true}},  // low, once
      {0, 19, std::nullopt},
      {0, 23, std::nullopt},               // 21..25 neither raises nor re-arms
      {0, 20, std::nullopt},
      {0, 26, std::nullopt},               // re-armed
      {0, 20, HudBattery{20, false, true}},
      {1, 15, HudBattery{15, true, false}},  // plugged in: charging, not low
      {0, 15, HudBattery{15, false, false}}, // unplugged at once: the change wins over low...
      {0, 15, std::nullopt},                 // ...and nothing re-armed it in between
      {1, 15, HudBattery{15, true, false}},
      {1, 16, std::nullopt},                 // staying on the charger re-arms
      {0, 15, HudBattery{15, false, false}},
      {0, 15, HudBattery{15, false, true}},  // so the low popup follows
      {2, 0, std::nullopt},                // no reading changes nothing
      {0, 15, std::nullopt},               // still the same state as the last reading
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    clear_slot();
    tick(battery(s.charging, s.percent));
    if (s.raised) {
      // Stops the whole test, because the steps after a wrong one would start from a wrong state.
      ASSERT_NE(shown(), nullptr);
      EXPECT_EQ(*shown(), HudEvent(*s.raised));
    } else {
      EXPECT_EQ(shown(), nullptr);
    }
  }
}

TEST_F(HudTest, BatteryPopupsSwitchedOffStillTrack) {
  config.hud_battery = false;
  tick(battery(0, 40));
  tick(battery(1, 40));
  tick(battery(0, 15));
  EXPECT_EQ(shown(), nullptr);
  // No low popup was raised at 15 %, so the mark for it stays unset, while the stored reading
  // still follows each tick. Switching the popups back on then compares against the present state,
  // not against the 40 % of the start.
  EXPECT_FALSE(state.battery_low_shown);
  EXPECT_EQ(state.last_battery.state, 0);
  EXPECT_EQ(state.last_battery.percent, 15);
}

TEST_F(HudTest, Volume) {
  struct Step {
    float level;
    bool muted;
    bool raised;
  };
  // Changes are judged on the rounded percent and the mute flag, not on the raw level. 0.496 gives
  // 49.6 and 0.504 gives 50.4, both 50, so nothing is raised; 0.506 gives 51 and raises.
  const Step steps[] = {
      {0.496f, false, false},  // first reading: stored only
      {0.504f, false, false},  // 50 -> 50
      {0.506f, false, true},   // 50 -> 51
      {0.506f, true, true},    // mute with the level unchanged
      {0.506f, true, false},
      {0.005f, true, true},
      {0.204f, false, true},   // 1 -> 20
      {0.205f, false, true},   // 20 -> 21: 0.205 in f32 times 100 is 20.5 in f32
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    clear_slot();
    state.volume_level = s.level;
    state.volume_muted = s.muted;
    // A default power reading raises nothing itself, so a popup in this test comes from the
    // volume.
    tick({});
    if (s.raised) {
      ASSERT_NE(shown(), nullptr);
      // The event carries the raw level, not the rounded percent that decided the raise.
      EXPECT_EQ(*shown(), HudEvent(HudVolume{s.level, s.muted}));
    } else {
      EXPECT_EQ(shown(), nullptr);
    }
  }
}

TEST(VolumePercent, RoundsTheF32ProductHalvesAwayFromZero) {
  struct Case {
    float level;
    int32_t percent;
  };
  // 0.625 times 100 is exactly 62.5, which goes to 63; rounding halves to even would give 62. NaN
  // becomes 0 and infinity the largest `int32_t`, two inputs for which a bare cast to an integer
  // is undefined.
  const Case cases[] = {{0, 0},         {0.204f, 20}, {0.205f, 21}, {0.625f, 63}, {0.494f, 49},
                        {0.995f, 100},  {1, 100},     {std::nanf(""), 0},
                        {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) EXPECT_EQ(volume_percent(c.level), c.percent) << c.level;
}

TEST_F(HudTest, VolumeOffStillTracksSoNoStalePopup) {
  config.hud_volume = false;
  state.volume_level = 0.3f;
  tick({});
  state.volume_level = 0.7f;
  tick({});
  // The second tick stored 70 although popups were off. Had the stored value stayed at 30, the
  // next tick would report a change that is already over.
  config.hud_volume = true;
  tick({});
  EXPECT_EQ(shown(), nullptr);
  EXPECT_EQ(state.last_volume_percent, 70);
}

TEST_F(HudTest, CapsLockAndLastRaiseWins) {
  state.volume_level = 0.3f;
  tick({}, false);
  EXPECT_EQ(shown(), nullptr);
  // A volume change and a Caps Lock change in the same tick: Caps Lock shows.
  state.volume_level = 0.4f;
  auto popup = tick({}, true);
  ASSERT_TRUE(popup);
  EXPECT_EQ(*popup, HudEvent(HudCapsLock{true}));
  // A shelf notice earlier in the tick is replaced by the volume popup.
  raise_shelf_hud(state.hud, shelf::ShelfSentNotice{"Pixel", 2}, clock.now());
  state.volume_level = 0.5f;
  // Caps Lock is still on, which is no change, so the volume is the only rule that raises in this
  // tick.
  popup = tick({}, true);
  ASSERT_TRUE(popup);
  EXPECT_EQ(*popup, HudEvent(HudVolume{0.5f, false}));
}

TEST_F(HudTest, Bluetooth) {
  app::PowerReading connected;
  connected.bluetooth_present = true;
  connected.bluetooth_percent = 80;
  tick({});  // first reading: not connected, stored
  EXPECT_EQ(shown(), nullptr);
  tick(connected);
  ASSERT_NE(shown(), nullptr);
  EXPECT_EQ(*shown(), HudEvent(HudBluetooth{true, 80}));
  clear_slot();
  // The same connection again is no change, so the cleared slot stays empty.
  tick(connected);
  EXPECT_EQ(shown(), nullptr);
  tick({});
  ASSERT_NE(shown(), nullptr);
  // The popup for a lost connection carries no battery percent.
  EXPECT_EQ(*shown(), HudEvent(HudBluetooth{false, std::nullopt}));
}

TEST_F(HudTest, ExpiryAndShownHudKeptForFadeOut) {
  tick({});
  const Instant raised = clock.now();
  raise_device_hud(state.hud, config, DeviceChange::Arrival, raised);
  // The instants are passed directly instead of through `tick` to hit the edge exactly: a device
  // popup lasts 2800 ms, so it is still there at 2799 and gone at 2800.
  auto popup = raise_system_huds(state, config, false, {}, raised + milliseconds(2799));
  ASSERT_TRUE(popup);
  EXPECT_EQ(*popup, HudEvent(HudDevice{true}));
  EXPECT_FALSE(raise_system_huds(state, config, false, {}, raised + milliseconds(2800)));
  EXPECT_FALSE(state.hud.event);
  ASSERT_TRUE(state.shown_hud);  // the painter fades the last one out
  EXPECT_EQ(*state.shown_hud, HudEvent(HudDevice{true}));
}

TEST_F(HudTest, DeviceGate) {
  config.hud_usb_device = false;
  raise_device_hud(state.hud, config, DeviceChange::Removal, clock.now());
  EXPECT_EQ(shown(), nullptr);
  config.hud_usb_device = true;
  // Without a device change nothing is raised, even with the setting on.
  raise_device_hud(state.hud, config, std::nullopt, clock.now());
  EXPECT_EQ(shown(), nullptr);
  raise_device_hud(state.hud, config, DeviceChange::Removal, clock.now());
  ASSERT_NE(shown(), nullptr);
  EXPECT_EQ(*shown(), HudEvent(HudDevice{false}));
}

TEST_F(HudTest, ShelfNotices) {
  // For a rejected file just the number reaches the popup; the reason text is dropped.
  const std::pair<shelf::ShelfNotice, HudEvent> cases[] = {
      {shelf::ShelfReceivedNotice{"Phone", "foto.jpg", 2048}, HudShelfReceived{"Phone", "foto.jpg", 2048}},
      {shelf::ShelfRejectedNotice{"too big", 250}, HudShelfRejected{250}},
      {shelf::ShelfSentNotice{"Laptop", 3}, HudShelfSent{"Laptop", 3}},
      {shelf::ShelfErrorNotice{"Koneksi gagal"}, HudShelfError{"Koneksi gagal"}},
  };
  for (const auto& [notice, event] : cases) {
    // The slot is not cleared between cases, so each raise also has to replace the one before,
    // duration included.
    raise_shelf_hud(state.hud, notice, clock.now());
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(*shown(), event);
    EXPECT_EQ(state.hud.duration, hud_display_time(event));
  }
  // Text that comes from no shelf transfer is shown as a received-file event, with the title in
  // the place of the device name.
  show_hud(state.hud, "Clipboard", "Teks disalin", 12, clock.now());
  EXPECT_EQ(*shown(), HudEvent(HudShelfReceived{"Clipboard", "Teks disalin", 12}));
  show_prayer_hud(state.hud, "Ashar", "15:12", clock.now());
  EXPECT_EQ(*shown(), HudEvent(HudPrayer{"Ashar", "15:12"}));
  EXPECT_EQ(state.hud.duration, milliseconds(7500));
}

TEST_F(HudTest, TimerNoticeBecomesPopup) {
  clock::FocusTimer timer;
  timer.mode = clock::TimerMode::Countdown;
  timer.duration = 60;
  clock::timer_toggle(timer, clock.now());
  // The test clock stands still here; the instants handed in lie 30 s and 60 s after the start,
  // halfway through the countdown and exactly at its end.
  step_focus_timer(timer, state.hud, clock.now() + std::chrono::seconds(30));
  EXPECT_EQ(shown(), nullptr);
  step_focus_timer(timer, state.hud, clock.now() + std::chrono::seconds(60));
  ASSERT_NE(shown(), nullptr);
  EXPECT_EQ(*shown(), HudEvent(HudTimerDone{"Timer selesai!"}));
  EXPECT_EQ(state.hud.duration, milliseconds(5000));
  EXPECT_FALSE(timer.notice);  // taken
}

TEST_F(HudTest, FrameKeyText) {
  EXPECT_EQ(fmt_option_hud_event(std::nullopt), "None");
  // Each pair differs in a single field, so a formatter that leaves that field out would make the
  // two texts equal and fail.
  EXPECT_NE(fmt_hud_event(HudBluetooth{true, 80}), fmt_hud_event(HudBluetooth{true, std::nullopt}));
  EXPECT_NE(fmt_hud_event(HudPrayer{"Ashar", "15:12"}), fmt_hud_event(HudPrayer{"Ashar", "15:13"}));
  EXPECT_NE(fmt_option_hud_event(HudCapsLock{true}), fmt_option_hud_event(HudCapsLock{false}));
}

}  // namespace
}  // namespace qn::notch
