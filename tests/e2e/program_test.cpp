// The built program on a private Xvfb display with a temporary home: what a person sees when they
// start it, start it again, or start it silently.
#include <gtest/gtest.h>

#include "program_fixture.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;
using qn::test::ProgramOnXvfb;

TEST_F(ProgramOnXvfb, StartShowsTheUndecoratedSettingsWindowAndCloseOnlyHidesIt) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
  const std::string info = settings_info();
  EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 640"), std::string::npos) << info;
  EXPECT_EQ(pixel(36, 17), "FEBC2E");
  EXPECT_EQ(pixel(54, 17), "28C840");

  click_close();
  EXPECT_TRUE(eventually([&] { return settings_unmapped(); })) << settings_info();
  EXPECT_TRUE(alive(first));
  // Nothing was changed, so nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".config" / "quartzNook" / "config.json"));
}

TEST_F(ProgramOnXvfb, SecondStartHandsOverAndEndsAtOnce) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return settings_drawn(); }));
  click_close();
  ASSERT_TRUE(eventually([&] { return settings_unmapped(); }));

  const pid_t second = start();
  const auto code = exit_code_within(second, 5s);
  ASSERT_TRUE(code.has_value()) << "the second start kept running";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(eventually([&] { return settings_viewable(); })) << "the first instance's window was not raised";
  EXPECT_TRUE(alive(first));
}

TEST_F(ProgramOnXvfb, SilentStartShowsNothingUntilASecondStartAsks) {
  const pid_t first = start({"--silent"});
  // The tray icon registers with the shell; without it the program would open the settings window.
  EXPECT_EQ(watcher_.wait_for(1).size(), 1u);
  // The notch window appears; the settings window does not.
  ASSERT_TRUE(eventually([&] { return x("xwininfo -root -tree").find("560x264+680+0") != std::string::npos; }))
      << x("xwininfo -root -tree");
  EXPECT_EQ(settings_info().find("Map State"), std::string::npos) << settings_info();
  EXPECT_TRUE(alive(first));

  const pid_t second = start();
  EXPECT_EQ(exit_code_within(second, 5s), 0);
  EXPECT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
}

TEST_F(ProgramOnXvfb, TheOpenPanelPagesByWheelArrowAndSwipeAndClosesWhenLeft) {
  write_three_page_config();
  start({"--silent"});
  EXPECT_EQ(watcher_.wait_for(1).size(), 1u);
  ASSERT_TRUE(eventually([&] { return x("xwininfo -root -tree").find("560x264+680+0") != std::string::npos; }));

  // The pointer rests on the notch: it opens on the first page.
  x("xdotool mousemove 960 12");
  ASSERT_TRUE(eventually([&] { return shown_page(3) == 0u; })) << "the panel did not open";
  x("xdotool mousemove 960 100");

  // The wheel turned toward the user: the next page, and the dots follow.
  x("xdotool click 5");
  EXPECT_TRUE(eventually([&] { return shown_page(3) == 1u; }));
  x("xdotool click 5");
  ASSERT_TRUE(eventually([&] { return shown_page(3) == 2u; }));

  // The next arrow on the last page wraps to the first.
  x("xdotool mousemove " + std::to_string(NEXT_ARROW_X) + " " + std::to_string(DOTS_Y) + " click 1");
  EXPECT_TRUE(eventually([&] { return shown_page(3) == 0u; }));

  // A swipe of 40 px to the left: the next page.
  x("xdotool mousemove 1000 100 mousedown 1 mousemove 980 100 mousemove 960 100 mouseup 1");
  EXPECT_TRUE(eventually([&] { return shown_page(3) == 1u; }));

  // Leaving the panel closes it.
  x("xdotool mousemove 960 700");
  EXPECT_TRUE(eventually([&] { return dots_gone(); }));
}

}  // namespace
