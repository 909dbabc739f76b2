#include "notch/spring.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/config.h"
#include "notch/pages/chat_page.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

struct StepCase {
  const char* name;
  Spring before;
  float dt;
  float value, velocity;
  bool moving;
};

// Expected values worked by hand from a = -k (x - t) - c v; v += a dt'; x += v dt'.
TEST(SpringTest, StepTable) {
  const StepCase cases[] = {
      // 260 * 1 * 0.016 = 4.16; x = 4.16 * 0.016
      {"expand from rest", {0, 1, 0, 260, 32}, 0.016f, 0.06656f, 4.16f, true},
      // dt clamped to 0.04: v = 260 * 0.04 = 10.4, x = 0.416
      {"long stall clamps to 40 ms", {0, 1, 0, 260, 32}, 1.0f, 0.416f, 10.4f, true},
      // dt clamped up to 0.001: v = 0.26, x = 0.00026
      {"zero dt counts as 1 ms", {0, 1, 0, 260, 32}, 0.0f, 0.00026f, 0.26f, true},
      // negative dt clamps to 0.001 as well
      {"negative dt", {0, 1, 0, 260, 32}, -3.0f, 0.00026f, 0.26f, true},
      {"at rest on target", {0.5f, 0.5f, 0, 240, 30}, 0.016f, 0.5f, 0.0f, false},
      // near target and slow: snaps onto it
      {"settles", {0.9995f, 1, 0.001f, 260, 32}, 0.016f, 1.0f, 0.0f, false},
      // near target but still fast: keeps moving
      {"close but fast", {0.9995f, 1, 0.5f, 260, 32}, 0.016f, 1.003437f, 0.24608f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spring s = c.before;
    EXPECT_EQ(step_spring(s, c.dt), c.moving);
    EXPECT_NEAR(s.value, c.value, 1e-5);
    EXPECT_NEAR(s.velocity, c.velocity, 1e-4);
    EXPECT_EQ(s.target, c.before.target);
  }
}

TEST(SpringTest, TargetChangeKeepsVelocity) {
  Spring s{0, 1, 0, 260, 32};
  for (int i = 0; i < 5; ++i) step_spring(s, 0.016f);
  const float v = s.velocity, x = s.value;
  s.target = 0;  // the motion bends toward the new target without a jump
  step_spring(s, 0.016f);
  const float a = -260 * (x - 0) - 32 * v;
  EXPECT_NEAR(s.velocity, v + a * 0.016f, 1e-4);
  EXPECT_NEAR(s.value, x + s.velocity * 0.016f, 1e-5);
}

TEST(SpringTest, ReachesTargetAndStops) {
  Spring s{0, 1, 0, 260, 32};
  int steps = 0;
  while (step_spring(s, 0.016f) && steps < 1000) ++steps;
  EXPECT_LT(steps, 200);
  EXPECT_EQ(s.value, 1.0f);
  EXPECT_EQ(s.velocity, 0.0f);
}

TEST(SpringTest, NaNNeverSettles) {
  Spring s{std::numeric_limits<float>::quiet_NaN(), 1, 0, 260, 32};
  EXPECT_TRUE(step_spring(s, 0.016f));
  EXPECT_TRUE(step_spring(s, 0.016f));
}

TEST(SpringTest, NotchStateSpringsAndSeed) {
  NotchState s;
  app::AppConfig config;
  config.width = 150;
  const Instant t0 = Instant{} + std::chrono::hours(5);
  seed_notch_state(s, config, t0, 0.4f, true, {0, 0, 1920, 1080});
  EXPECT_EQ(s.expand_spring.stiffness, 260);
  EXPECT_EQ(s.expand_spring.damping, 32);
  EXPECT_EQ(s.page_spring.stiffness, 240);
  EXPECT_EQ(s.page_spring.damping, 30);
  EXPECT_EQ(s.hud_spring.stiffness, 280);
  EXPECT_EQ(s.hud_spring.damping, 33);
  EXPECT_EQ(s.peek_spring.damping, 31);
  EXPECT_EQ(s.width_spring.stiffness, 220);
  EXPECT_EQ(s.width_spring.damping, 29);
  EXPECT_EQ(s.extra_height_spring.damping, 30);
  // The pill starts at its configured width: the first step does not move it.
  EXPECT_EQ(s.width_spring.value, 150);
  EXPECT_EQ(s.content_width, 150);
  EXPECT_FALSE(step_springs(s, 0.016f));
  EXPECT_EQ(s.painted_at, t0 - std::chrono::seconds(10));
  EXPECT_EQ(s.power.last_poll, t0 - std::chrono::seconds(10));
  EXPECT_EQ(s.power.laptop_charging, app::NO_LAPTOP_BATTERY);
  EXPECT_EQ(s.volume_level, 0.4f);
  EXPECT_TRUE(s.volume_muted);
  EXPECT_EQ(s.pulse, 1.2f);
  EXPECT_EQ(chat_state(s).translate_target, 1u);
  EXPECT_EQ(s.timer.duration, 1500.0);
  s.expand_spring.target = 1;
  EXPECT_TRUE(step_springs(s, 0.016f));
}

}  // namespace
}  // namespace qn::notch
