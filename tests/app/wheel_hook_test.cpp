// The wheel capture rule: on only while enabled, edges inclusive, both sums taken in one go.
#include "app/wheel_hook.h"

#include <gtest/gtest.h>

namespace qn::app {
namespace {

class WheelHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_wheel_hook();
    (void)take_wheel_sums();
  }
  void TearDown() override {
    clear_wheel_hook();
    (void)take_wheel_sums();
  }
};

TEST_F(WheelHookTest, CapturesInsideTheRectangleWithItsEdgesOnlyWhileEnabled) {
  struct Case {
    int32_t x, y;
    bool captured;
  };
  publish_wheel_hook(612, 0, 1308, 170, true);
  const Case cases[] = {
      {960, 80, true},   {612, 0, true},    {1308, 170, true}, {611, 80, false},
      {1309, 80, false}, {960, -1, false},  {960, 171, false}, {1308, 0, true},
  };
  for (const Case c : cases) EXPECT_EQ(wheel_hook_capture(c.x, c.y, -120, 0), c.captured) << c.x << "," << c.y;

  publish_wheel_hook(612, 0, 1308, 170, false);  // the panel closed: the window below gets it
  EXPECT_FALSE(wheel_hook_capture(960, 80, -120, 0));
  clear_wheel_hook();
  EXPECT_FALSE(wheel_hook_capture(0, 0, -120, 0));
  EXPECT_EQ(take_wheel_sums().vertical, -120 * 4);
}

TEST_F(WheelHookTest, SeveralNotchesBetweenTwoTakesArriveAsOneSumPerAxis) {
  publish_wheel_hook(0, 0, 100, 100, true);
  EXPECT_TRUE(wheel_hook_capture(50, 50, -120, 0));
  EXPECT_TRUE(wheel_hook_capture(50, 50, -120, 0));
  EXPECT_TRUE(wheel_hook_capture(50, 50, 120, 0));
  EXPECT_TRUE(wheel_hook_capture(50, 50, 0, 120));  // a tilt lands in the horizontal sum only
  const WheelSums sums = take_wheel_sums();
  EXPECT_EQ(sums.vertical, -120);
  EXPECT_EQ(sums.horizontal, 120);
  const WheelSums again = take_wheel_sums();
  EXPECT_EQ(again.vertical, 0);
  EXPECT_EQ(again.horizontal, 0);
}

}  // namespace
}  // namespace qn::app
