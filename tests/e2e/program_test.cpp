// The built program on a private Xvfb display with a temporary home and its web services on a
// loopback server: what a person sees when they start it, start it again, or start it silently, what
// its open panel shows and what it asks the services.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "program_on_xvfb.h"
#include "support/served_prayer_times.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;
using qn::test::ProgramOnXvfb;

// The program with its open panel looked at through the page dots it draws.
class PanelOnXvfb : public ProgramOnXvfb {
 protected:
  // The grey levels (0..255, the red channel) of `width` screen pixels from (px, py) to the right.
  std::vector<int> row(int px, int py, int width) {
    std::vector<int> grey;
    for (const std::string& rgb : line_of_pixels(px, py, width, true))
      grey.push_back(rgb.size() == 6 ? std::stoi(rgb.substr(0, 2), nullptr, 16) : -1);
    return grey;
  }
  // The page the open panel's dots show: the dots are the lit runs of their row, the current one
  // bright (about 184) and wide, the others dim (about 16); nullopt while no dot or more than one bright one is seen
  // (the panel closed or the dots still sliding).
  std::optional<size_t> shown_page(size_t pages) {
    const std::vector<int> grey = row(DOTS_LEFT, DOTS_Y, DOTS_RIGHT - DOTS_LEFT);
    std::vector<int> peaks;  // the brightest pixel of each lit run
    bool in_run = false;
    for (const int g : grey) {
      if (g > 8) {
        if (!in_run) peaks.push_back(0);
        peaks.back() = std::max(peaks.back(), g);
      }
      in_run = g > 8;
    }
    if (peaks.size() != pages) return std::nullopt;
    std::optional<size_t> bright;
    for (size_t i = 0; i < peaks.size(); ++i) {
      if (peaks[i] < 120) continue;
      if (bright) return std::nullopt;
      bright = i;
    }
    return bright;
  }
  bool dots_gone() {
    for (const int g : row(DOTS_LEFT, DOTS_Y, DOTS_RIGHT - DOTS_LEFT))
      if (g > 8) return false;
    return true;
  }
  // A configuration file with only `enabled` of the six pages on, in the usual order, and no hover
  // delay, as the settings window would leave it.
  void write_page_config(const std::vector<std::string>& enabled) {
    const auto folder = home_.path() / ".config" / "quartzNook";
    std::filesystem::create_directories(folder);
    std::string pages;
    for (const char* kind : {"ClockCalendar", "Media", "Prayer", "Shelf", "Timer", "OrvexAi"}) {
      const bool on = std::find(enabled.begin(), enabled.end(), kind) != enabled.end();
      pages += std::string(pages.empty() ? "" : ",\n") + "    {\"id\": \"" + kind +
               "\", \"enabled\": " + (on ? "true" : "false") + "}";
    }
    std::ofstream(folder / "config.json") << "{\n  \"hover_delay_ms\": 0,\n  \"pages\": [\n" << pages << "\n  ]\n}";
  }

  // The open panel on a 1920-wide screen: 424 wide around x 960, 172 high; its page dots run along
  // y 162, three of them from x 942 to 978, between the arrows at 926 and 994.
  static constexpr int DOTS_Y = 162, DOTS_LEFT = 936, DOTS_RIGHT = 985;
  static constexpr int NEXT_ARROW_X = 994;
};

TEST_F(ProgramOnXvfb, StartShowsTheUndecoratedSettingsWindowAndCloseOnlyHidesIt) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
  const std::string info = settings_info();
  EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 640"), std::string::npos) << info;
  EXPECT_EQ(pixel(36, 17), "FEBC2E");
  EXPECT_EQ(pixel(54, 17), "28C840");

  click_close();
  EXPECT_TRUE(eventually([&] { return settings_hidden(); })) << settings_info();
  EXPECT_TRUE(alive(first));
  // Nothing was changed, so nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".config" / "quartzNook" / "config.json"));
}

TEST_F(ProgramOnXvfb, SecondStartHandsOverAndEndsAtOnce) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return settings_drawn(); }));
  click_close();
  ASSERT_TRUE(eventually([&] { return settings_hidden(); }));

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

TEST_F(PanelOnXvfb, TheOpenPanelPagesByWheelArrowAndSwipeAndClosesWhenLeft) {
  // Pages that leave the dots' row black (the prayer page's sky would not).
  write_page_config({"ClockCalendar", "Media", "Timer"});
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

TEST_F(PanelOnXvfb, TheClockPagesShowWhatTheServicesAnsweredWhichAreAskedOnceEach) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
  char date[40];
  std::snprintf(date, sizeof date, "%02d-%02d-%d", day, month, year);
  char today[40];
  std::snprintf(today, sizeof today, "%d-%02d-%02d", year, month, day);
  const std::string timings_path = std::string("/v1/timingsByCity/") + date;
  const std::string holidays_path = "/api/v3/PublicHolidays/" + std::to_string(year) + "/ID";
  services_.on("/", qn::test::Reply::text(200, R"({"success":true,"city":"Kota Bandung","country":"Indonesia"})"));
  const auto t = qn::test::served_prayer_times(local);
  services_.on(timings_path,
               qn::test::Reply::text(200, R"({"data":{"timings":{"Fajr":")" + t[0] + R"( WIB","Dhuhr":")" + t[1] +
                                              R"(","Asr":")" + t[2] + R"(","Maghrib":")" + t[3] + R"(","Isha":")" +
                                              t[4] + R"("}}})"));
  services_.on(holidays_path,
               qn::test::Reply::text(200, std::string(R"([{"date":")") + today + R"(","localName":"Hari Uji Coba"}])"));
  write_page_config({"ClockCalendar", "Prayer", "Timer"});

  const pid_t program = start({"--silent"});
  ASSERT_TRUE(eventually([&] { return services_.request_count() >= 3; })) << services_.request_count();
  const auto shots = std::filesystem::path(QN_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(shots);
  auto screenshot = [&](const char* name) {
    x("import -window root -crop 600x300+660+0 +repage " + (shots / name).string());
  };

  // The panel opens on the calendar: today's green disc shows once it is drawn, and the painted
  // month has asked for its year again, which the holidays service already holds.
  x("xdotool mousemove 960 12");
  EXPECT_TRUE(eventually([&] { return count_pixels(748, 0, 424, 172, is_today_green) > 20; })) << "no disc for today";
  x("xdotool mousemove 960 100");
  screenshot("program_calendar.png");

  // The wheel: the prayer page, its sky behind the coming prayer's name in large white letters,
  // which only a served schedule has.
  x("xdotool click 5");
  EXPECT_TRUE(eventually([&] { return pixel_sum(753, 100) > 60 && count_pixels(766, 50, 90, 24, is_near_white) > 30; }))
      << "no schedule on the prayer page";
  screenshot("program_prayer.png");

  // Again: the timer page, its dial lit green, settled where its buttons take presses (the ring's
  // left edge at x 775 to 779).
  x("xdotool click 5");
  ASSERT_TRUE(eventually([&] {
    return pixel_sum(753, 100) < 60 && count_pixels(775, 78, 5, 5, is_today_green) > 0 &&
           count_pixels(765, 78, 5, 5, is_today_green) == 0;
  })) << "no timer page";
  screenshot("program_timer.png");

  // Its start button starts the focus countdown: the big time leaves 25:00.
  const std::string time_digits = "-crop 60x30+940+55 -depth 8 txt:-";
  const std::string stopped = x("import -window root " + time_digits);
  x("xdotool mousemove 918 134 click 1");
  EXPECT_TRUE(eventually([&] { return x("import -window root " + time_digits) != stopped; }, 5s))
      << "the countdown did not start";
  screenshot("program_timer_running.png");
  EXPECT_TRUE(alive(program));

  const auto requests = services_.requests();
  std::vector<std::string> targets;
  for (const auto& r : requests) {
    targets.push_back(r.target);
    EXPECT_EQ(r.header("User-Agent"), "quartzNook/0.5.0") << r.target;
  }
  ASSERT_EQ(requests.size(), 3u) << ::testing::PrintToString(targets);
  const auto at = [&](const std::string& t) { return std::find(targets.begin(), targets.end(), t) - targets.begin(); };
  const auto geo = at("/"), schedule = at(timings_path + "?city=Kota+Bandung&country=Indonesia&method=20");
  EXPECT_LT(geo, 3);
  EXPECT_LT(schedule, 3);
  EXPECT_LT(geo, schedule) << "the place before the day's schedule";
  EXPECT_LT(at(holidays_path), 3);
}

// The X server going away under the running program, as when the session ends: whichever thread
// notices first ends the process, once, with a non-zero status and one line; no crash, no race of
// exit handlers, in both modes (with the settings window open, and silent).
TEST_F(ProgramOnXvfb, LosingTheXServerEndsTheProgramOnceWithANonZeroStatus) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "settings window open");
    if (!xvfb_) {
      xvfb_ = qn::test::start_xvfb();
      ASSERT_TRUE(xvfb_.has_value());
    }
    const pid_t program = start(silent ? std::vector<std::string>{"--silent"} : std::vector<std::string>{},
                                {"DISPLAY=" + xvfb_->display});
    if (silent) {
      ASSERT_TRUE(eventually([&] { return notch_shown(); })) << x("xwininfo -root -tree");
    } else {
      ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
    }
    forget_stderr();
    xvfb_.reset();  // the server ends
    const auto code = exit_code_within(program, 10s);
    ASSERT_TRUE(code.has_value()) << "the program kept running without its display";
    EXPECT_NE(*code, -1) << "ended by a signal";
    EXPECT_NE(*code, 0);
    const auto lines = stderr_lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("[quartzNook] the X display went away, ending: ")) << lines[0];
  }
}

// Started where no display can be opened, the program says so in one line and ends with 1 rather
// than ending quietly, as if all was well.
TEST_F(ProgramOnXvfb, WithoutADisplayTheStartSaysWhyAndFails) {
  struct Case {
    std::string env;
    std::string line;
  };
  const Case cases[] = {
      {"DISPLAY", "[quartzNook] cannot open the X display: DISPLAY is not set"},
      {"DISPLAY=:4711", "[quartzNook] cannot open the X display: \":4711\" does not accept a connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    forget_stderr();
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--silent"}}) {
      const pid_t program = start(args, {c.env});
      EXPECT_EQ(exit_code_within(program, 10s), 1);
    }
    EXPECT_EQ(stderr_lines(), (std::vector<std::string>{c.line, c.line}));
  }
  // It has not touched the configuration.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".config" / "quartzNook"));
}


}  // namespace
