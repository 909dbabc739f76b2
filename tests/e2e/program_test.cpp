// The built program on a private Xvfb display with a temporary home: what a person sees when they
// start it, start it again, or start it silently.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/desktop.h"
#include "support/fake_watcher.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;

class ProgramOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = qn::test::start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb could not be started";
    // A desktop with a notification area: a session bus with a watcher the tray registers with.
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(watcher_.ok());
    const auto runtime = home_.path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    env_ = {"DISPLAY=" + xvfb_->display, "HOME=" + home_.path().string(),
            "XDG_CONFIG_HOME=" + (home_.path() / ".config").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()};
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  pid_t start(std::vector<std::string> extra_args = {}) {
    std::vector<std::string> argv{QN_BINARY_DIR "/quartznook"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    const pid_t pid = qn::test::spawn_with_env(argv, env_);
    started_.push_back(pid);
    return pid;
  }
  // Waits for the process to end; its exit code, or nothing when it is still running after `limit`.
  static std::optional<int> exit_code_within(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> code;
    eventually(
        [&] {
          int status = 0;
          if (waitpid(pid, &status, WNOHANG) != pid) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        },
        limit);
    return code;
  }
  static bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

  std::string x(const std::string& tool_and_args) {
    return qn::test::output_of("DISPLAY=" + xvfb_->display + " " + tool_and_args + " 2>/dev/null");
  }
  std::string settings_info() { return x("xwininfo -name 'quartzNook — Settings'"); }
  bool settings_viewable() { return settings_info().find("Map State: IsViewable") != std::string::npos; }
  bool settings_unmapped() { return settings_info().find("Map State: IsUnMapped") != std::string::npos; }
  std::string pixel(int px, int py) {
    const std::string out = x("import -window root -crop 1x1+" + std::to_string(px) + "+" + std::to_string(py) +
                              " -depth 8 txt:-");
    const auto hash = out.find('#', out.find("0,0:"));
    return hash == std::string::npos ? "" : out.substr(hash + 1, 6);
  }
  // The grey levels (0..255, the red channel) of `width` screen pixels from (px, py) to the right.
  std::vector<int> row(int px, int py, int width) {
    const std::string out = x("import -window root -crop " + std::to_string(width) + "x1+" + std::to_string(px) +
                              "+" + std::to_string(py) + " -depth 8 txt:-");
    std::vector<int> grey(static_cast<size_t>(width), -1);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      int col = 0, r = 0;
      if (std::sscanf(line.c_str(), "%d,%*d: (%d", &col, &r) == 2 && col >= 0 && col < width) grey[col] = r;
    }
    return grey;
  }
  // The page the open panel's dots show: the dots are the lit runs of their row, the current one
  // bright (about 184) and wide, the others dim (about 16); nullopt while no dot or more than one bright one is seen (the
  // panel closed or the dots still sliding).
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
  // A configuration file of three pages, as the settings window would leave it.
  void write_three_page_config() {
    const auto folder = home_.path() / ".config" / "quartzNook";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.json") << R"({
  "hover_delay_ms": 0,
  "pages": [
    {"id": "ClockCalendar", "enabled": true},
    {"id": "Media", "enabled": true},
    {"id": "Prayer", "enabled": true},
    {"id": "Shelf", "enabled": false},
    {"id": "Timer", "enabled": false},
    {"id": "OrvexAi", "enabled": false}
  ]
})";
  }

  // The open panel on a 1920-wide screen: 424 wide around x 960, 172 high; its page dots run along
  // y 162, three of them from x 942 to 978, between the arrows at 926 and 994.
  static constexpr int DOTS_Y = 162, DOTS_LEFT = 936, DOTS_RIGHT = 985;
  static constexpr int NEXT_ARROW_X = 994;

  // Points at the close button, waits until the window has drawn the pointer over it (its glyph
  // darkens the centre), then clicks: pointing first, then pressing, as a hand would.
  void click_close() {
    x("xdotool mousemove 18 17");
    ASSERT_TRUE(eventually([&] { return pixel(18, 17) != "FF5F57"; })) << "no hover glyph";
    x("xdotool click 1");
  }
  // The settings window is up and has drawn its first frame.
  bool settings_drawn() { return settings_viewable() && pixel(18, 17) == "FF5F57"; }

  qn::test::TempDir home_;
  std::optional<qn::test::Xvfb> xvfb_;
  qn::test::PrivateBus bus_;
  qn::test::FakeWatcher watcher_{bus_.address()};
  std::vector<std::string> env_;
  std::vector<pid_t> started_;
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
