// The coming prayer, the countdown text and the prayer popup rule (minute match once per prayer
// and day; the test button's sample while no schedule is there).
#include <gtest/gtest.h>

#include "app/config.h"
#include "notch/prayer_popup.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

PrayerReady schedule(uint16_t subuh_h = 4, uint16_t subuh_m = 35) {
  PrayerReady r;
  r.times = {PrayerTime{"Subuh", subuh_h, subuh_m}, PrayerTime{"Dzuhur", 11, 55}, PrayerTime{"Ashar", 15, 14},
             PrayerTime{"Maghrib", 17, 58}, PrayerTime{"Isya", 19, 9}};
  return r;
}

TEST(NextPrayer, ChoosesTheComingPrayerWithMinutesLeftAndProgress) {
  struct Case {
    uint32_t now;
    const char* name;
    int32_t left;
    float progress;
  };
  const Case cases[] = {
      {180, "Subuh", 95, 471.0f / 566.0f},       // 03:00, the span from yesterday's Isya
      {715, "Ashar", 199, 0.0f},                 // exactly 11:55: Dzuhur is past
      {1200, "Subuh", 515, 51.0f / 566.0f},      // 20:00, tomorrow's Subuh
      {1149, "Subuh", 566, 0.0f},                // exactly 19:09
      {1439, "Subuh", 276, 290.0f / 566.0f},     // the last minute of the day
  };
  for (const Case& c : cases) {
    const NextPrayer n = next_prayer(schedule(), c.now);
    EXPECT_STREQ(n.name, c.name) << c.now;
    EXPECT_EQ(n.minutes_left, c.left) << c.now;
    EXPECT_FLOAT_EQ(n.progress, c.progress) << c.now;
  }
  // Tomorrow's Subuh keeps its own time, not shifted by a day.
  EXPECT_EQ(next_prayer(schedule(), 1200).hour, 4);
}

TEST(NextPrayer, TimesOutOfOrderStillGiveAResult) {
  auto s = schedule(12, 0);  // Subuh after Dzuhur
  const NextPrayer n = next_prayer(s, 800);
  EXPECT_STREQ(n.name, "Ashar");
  EXPECT_GE(n.progress, 0.0f);
  EXPECT_LE(n.progress, 1.0f);
}

TEST(PrayerCountdown, Texts) {
  EXPECT_EQ(prayer_countdown_text(125), "dalam 2 j 5 m");
  EXPECT_EQ(prayer_countdown_text(60), "dalam 1 j 0 m");
  EXPECT_EQ(prayer_countdown_text(59), "dalam 59 m");
  EXPECT_EQ(prayer_countdown_text(1), "dalam 1 m");
  EXPECT_EQ(prayer_countdown_text(0), "sekarang");
  EXPECT_EQ(prayer_countdown_text(-5), "sekarang");
  EXPECT_EQ(prayer_time_text(4, 5), "04:05");
}

class ScheduledPrayer final : public PrayerService {
 public:
  PrayerState state = PrayerLoading{};
  void prayer_request(CalendarDate, bool, std::string_view, std::string_view, uint32_t) override {}
  PrayerState prayer_snapshot() const override { return state; }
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
