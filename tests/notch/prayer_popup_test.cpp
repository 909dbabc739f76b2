// The prayer popup rule: the minute match once per prayer and day, and the test button's sample
// while no schedule is there.
#include <gtest/gtest.h>

#include "app/config.h"
#include "notch/prayer_popup.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

clock::PrayerReady schedule(uint16_t subuh_h = 4, uint16_t subuh_m = 35) {
  clock::PrayerReady r;
  r.times = {clock::PrayerTime{"Subuh", subuh_h, subuh_m}, clock::PrayerTime{"Dzuhur", 11, 55}, clock::PrayerTime{"Ashar", 15, 14},
             clock::PrayerTime{"Maghrib", 17, 58}, clock::PrayerTime{"Isya", 19, 9}};
  return r;
}

class ScheduledPrayer final : public clock::PrayerService {
 public:
  clock::PrayerState state = clock::PrayerLoading{};
  void prayer_request(clock::CalendarDate, bool, std::string_view, std::string_view, uint32_t) override {}
  clock::PrayerState prayer_snapshot() const override { return state; }
  uint64_t generation() const override { return 0; }
};

class PrayerPopupRule : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<ScheduledPrayer>();
    prayer = p.get();
    state.prayer = std::move(p);
  }
  void tick_at(uint16_t day, uint16_t hour, uint16_t minute) {
    state.hud.event.reset();
    raise_prayer_hud(state, config, {2026, 1, day, 1, hour, minute}, Instant{}, test_flag);
  }
  std::optional<HudPrayer> popup() const {
    if (!state.hud.event) return std::nullopt;
    return std::get<HudPrayer>(*state.hud.event);
  }

  NotchState state;
  ScheduledPrayer* prayer = nullptr;
  app::AppConfig config;
  std::atomic<bool> test_flag{false};
};

TEST_F(PrayerPopupRule, TheMinuteOfAPrayerRaisesOnePopupPerDay) {
  prayer->state = schedule();
  tick_at(5, 17, 57);
  EXPECT_FALSE(popup());
  tick_at(5, 17, 58);
  EXPECT_EQ(popup(), (HudPrayer{"Maghrib", "17:58"}));
  EXPECT_EQ(state.hud.duration, std::chrono::milliseconds(7500));
  tick_at(5, 17, 58);  // later ticks of the same minute
  EXPECT_FALSE(popup());
  tick_at(6, 17, 58);  // the next day
  EXPECT_EQ(popup(), (HudPrayer{"Maghrib", "17:58"}));
}

TEST_F(PrayerPopupRule, TwoPrayersOnOneMinuteAnnounceOnlyTheFirst) {
  auto s = schedule();
  s.times[2] = {"Ashar", 11, 55};
  prayer->state = s;
  tick_at(5, 11, 55);
  EXPECT_EQ(popup(), (HudPrayer{"Dzuhur", "11:55"}));
  tick_at(5, 11, 55);
  EXPECT_FALSE(popup());
}

TEST_F(PrayerPopupRule, SwitchedOffOrWithoutAScheduleNothingIsRaised) {
  tick_at(5, 17, 58);  // Loading
  EXPECT_FALSE(popup());
  prayer->state = schedule();
  config.hud_prayer = false;
  tick_at(5, 17, 58);
  EXPECT_FALSE(popup());
}

TEST_F(PrayerPopupRule, TheTestButtonShowsTheSampleOrTheComingPrayerAndLeavesTheMemo) {
  config.hud_prayer = false;  // ignored by the test path
  test_flag = true;
  tick_at(5, 10, 0);
  EXPECT_EQ(popup(), (HudPrayer{"Isya", "19:14"}));
  EXPECT_FALSE(test_flag.load());

  config.hud_prayer = true;
  prayer->state = schedule();
  test_flag = true;
  tick_at(5, 17, 58);  // takes the place of the minute match for this tick
  EXPECT_EQ(popup(), (HudPrayer{"Isya", "19:09"}));
  EXPECT_FALSE(state.last_prayer_announced.name);
  tick_at(5, 17, 58);  // the minute match follows on the next tick
  EXPECT_EQ(popup(), (HudPrayer{"Maghrib", "17:58"}));
}

}  // namespace
}  // namespace qn::notch
