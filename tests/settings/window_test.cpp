// The real window: the demo program (the settings window alone) on a private Xvfb display, looked
// at with xwininfo, xprop and a screenshot, driven with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/desktop.h"


namespace {

using qn::test::eventually;
using qn::test::output_of;

class SettingsWindowOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = qn::test::start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb could not be started";
    display_ = xvfb_->display;
    ASSERT_TRUE(eventually([&] { return x("xwininfo -root").find("Width: 1920") != std::string::npos; }))
        << "Xvfb on " << display_ << " does not answer";

    int in[2];
    ASSERT_EQ(pipe(in), 0);
    demo_ = qn::test::spawn_with_env({QN_BINARY_DIR "/tests/qn_settings_demo"}, {"DISPLAY=" + display_}, in[0]);
    close(in[0]);
    demo_stdin_ = in[1];
    ASSERT_GT(demo_, 0);
    ASSERT_TRUE(eventually([&] { return map_state() == "IsViewable"; })) << "the settings window never appeared";
    // The window is mapped before its first frame; input sent earlier would arrive in one batch.
    x("xdotool mousemove 700 500");
    ASSERT_TRUE(eventually([&] { return pixel(18, 17) == "FF5F57"; })) << "no frame drawn: " << pixel(18, 17);
  }

  void TearDown() override {
    if (demo_stdin_ >= 0) close(demo_stdin_);
    if (demo_ > 0) {
      qn::test::stop_process(demo_);
    }
    xvfb_.reset();
  }

  std::string x(const std::string& tool_and_args) {
    return output_of("DISPLAY=" + display_ + " " + tool_and_args + " 2>/dev/null");
  }
  std::string window_info() { return x("xwininfo -name 'quartzNook — Settings'"); }
  std::string map_state() {
    const std::string info = window_info();
    const auto at = info.find("Map State: ");
    if (at == std::string::npos) return "";
    return info.substr(at + 11, info.find('\n', at) - at - 11);
  }
  // The screen's pixel as "RRGGBB".
  std::string pixel(int px, int py) {
    const std::string out = x("import -window root -crop 1x1+" + std::to_string(px) + "+" + std::to_string(py) +
                              " -depth 8 txt:-");
    const auto hash = out.find('#', out.find("0,0:"));
    return hash == std::string::npos ? "" : out.substr(hash + 1, 6);
  }
  // The screen's pixels of a rectangle as "RRGGBB", rows top to bottom.
  std::vector<std::string> pixels(int px, int py, int w, int h) {
    const std::string out = x("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                              std::to_string(px) + "+" + std::to_string(py) + " -depth 8 txt:-");
    std::vector<std::string> found(static_cast<size_t>(w * h));
    size_t at = 0;
    while ((at = out.find('\n', at)) != std::string::npos) {
      ++at;
      int cx = -1;
      int cy = -1;
      if (std::sscanf(out.c_str() + at, "%d,%d:", &cx, &cy) != 2 || cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
      const auto hash = out.find('#', at);
      if (hash != std::string::npos) found[static_cast<size_t>(cy * w + cx)] = out.substr(hash + 1, 6);
    }
    return found;
  }
  bool demo_alive() { return waitpid(demo_, nullptr, WNOHANG) == 0; }

  std::optional<qn::test::Xvfb> xvfb_;
  pid_t demo_ = -1;
  int demo_stdin_ = -1;
  std::string display_;
};

TEST_F(SettingsWindowOnXvfb, OpensUndecoratedAt800By640WithItsButtonColours) {
  const std::string info = window_info();
  EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 640"), std::string::npos) << info;
  // xprop finds windows by their Latin-1 name only; the title has an em dash.
  const auto id_at = info.find("Window id: ");
  ASSERT_NE(id_at, std::string::npos);
  const std::string id = info.substr(id_at + 11, info.find(' ', id_at + 11) - id_at - 11);
  const std::string props = x("xprop -id " + id);
  // No frame from the window manager: the Motif hints ask for no decorations.
  EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
  EXPECT_NE(props.find("program specified minimum size: 660 by 520"), std::string::npos) << props;

  EXPECT_EQ(pixel(18, 17), "FF5F57");
  EXPECT_EQ(pixel(36, 17), "FEBC2E");
  EXPECT_EQ(pixel(54, 17), "28C840");
  EXPECT_EQ(pixel(400, 4), "121214");  // the title bar's fill
}

TEST_F(SettingsWindowOnXvfb, TheSidebarHeaderShowsTheWhiteLogoInItsBox) {
  // The box is (14, 48)–(42, 76) and the logo fills (17.5, 51.5)–(38.5, 72.5): a white pill with
  // a dot cut out of its right end.
  const auto box = pixels(14, 48, 28, 28);
  const auto at = [&](int px, int py) { return box[static_cast<size_t>((py - 48) * 28 + (px - 14))]; };
  int white = 0;
  for (const auto& p : box) white += p == "FFFFFF" ? 1 : 0;
  EXPECT_GE(white, 40) << "white pixels in the logo box";
  EXPECT_EQ(at(22, 62), "FFFFFF");  // the pill's left half
  EXPECT_EQ(at(18, 52), "252529");  // inside the box, above the pill
  EXPECT_EQ(at(31, 61), "252529");  // the dot
  // Nothing white leaks outside the logo's rectangle.
  for (int py = 48; py < 76; ++py) {
    for (int px = 14; px < 42; ++px) {
      if (px < 17 || px > 38 || py < 51 || py > 72) {
        EXPECT_NE(at(px, py), "FFFFFF") << px << "," << py;
      }
    }
  }
}

TEST_F(SettingsWindowOnXvfb, CloseHidesAndARequestFromAnotherThreadBringsItBack) {
  // Click once the window has drawn the pointer over the button (its glyph darkens the centre), as a
  // hand would: pointing first, then pressing.
  // Each look moves the pointer off and back again: a move made before the window took its first
  // frame would otherwise be the only one it ever gets, and a loaded machine can lose that race.
  ASSERT_TRUE(eventually([&] {
    x("xdotool mousemove 24 22 mousemove 18 17");
    return pixel(18, 17) != "FF5F57";
  })) << "no hover glyph";
  x("xdotool click 1");
  // Hidden, the window is let go with its drawing context: none of its name is left.
  ASSERT_TRUE(eventually([&] { return window_info().find("Window id:") == std::string::npos; }));
  EXPECT_TRUE(demo_alive());
  ASSERT_EQ(write(demo_stdin_, "show\n", 5), 5);
  EXPECT_TRUE(eventually([&] { return map_state() == "IsViewable"; }));
}

TEST_F(SettingsWindowOnXvfb, DraggingTheTitleBarMovesTheWindow) {
  // Step by step, as a hand would: each event reaches the window on its own.
  for (const char* step : {"mousemove 300 17", "mousedown 1", "mousemove 320 27", "mousemove 340 37",
                           "mousemove 360 47", "mouseup 1"}) {
    x(std::string("xdotool ") + step);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_TRUE(eventually([&] {
    const std::string info = window_info();
    return info.find("Absolute upper-left X:  60") != std::string::npos &&
           info.find("Absolute upper-left Y:  30") != std::string::npos;
  })) << window_info();
}

}  // namespace
