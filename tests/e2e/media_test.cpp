// The built program following a test player on its session bus and a private PulseAudio with a null
// sink: the collapsed pill's audio bars while the player plays and a tone sounds, and the volume popup
// when pactl changes the sink's volume or mute. Read back from the screen as a person would see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_on_xvfb.h"
#include "support/mpris_player.h"
#include "support/private_pulse.h"
#include "support/x11_desktop.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;

// The strip of screen the collapsed notch and its popups use: 600 x 80 at the top centre.
constexpr int AREA_X = 660, AREA_W = 600, AREA_H = 80;

struct Rgb {
  int r, g, b;
};

class MediaOnXvfb : public qn::test::ProgramOnXvfb {
 protected:
  void SetUp() override {
    ProgramOnXvfb::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(pulse_.server().empty()) << "pulseaudio did not start";
    ASSERT_TRUE(player_.ok());
    env_.push_back(pulse_.env());
    // A grey desktop, so the black notch stands apart from it.
    x("xsetroot -solid '#506070'");
  }

  // Starts the program silently and waits until the collapsed notch is drawn.
  void start_program() {
    start({"--silent"});
    ASSERT_TRUE(eventually([&] { return bright_columns().size() > 5; })) << "the collapsed notch did not appear";
  }

  // Read straight from the display: the volume popup stands for about two seconds, and on a
  // loaded machine a screenshot tool started for every look could take most of them.
  std::vector<Rgb> area() {
    const auto raw = qn::test::read_screen(xvfb_->display, AREA_X, 0, AREA_W, AREA_H);
    std::vector<Rgb> px;
    if (raw.size() != static_cast<size_t>(AREA_W) * AREA_H) return px;
    for (const auto& p : raw) px.push_back({p[0], p[1], p[2]});
    return px;
  }
  static bool white(const Rgb& p) { return std::min({p.r, p.g, p.b}) > 150; }
  static bool red(const Rgb& p) { return p.r > 170 && p.g < 130 && p.b < 130; }

  // The columns of the notch's top 40 rows that hold a white pixel: the pill's text and bars.
  std::vector<int> bright_columns() {
    const auto px = area();
    std::vector<int> cols;
    if (px.empty()) return cols;
    for (int cx = 0; cx < AREA_W; ++cx) {
      for (int cy = 0; cy < 40; ++cy) {
        if (white(px[static_cast<size_t>(cy * AREA_W + cx)])) {
          cols.push_back(cx);
          break;
        }
      }
    }
    return cols;
  }
  // The pill's audio bars: at the right end of its content, a cluster of at least four separate
  // narrow lit columns within 20 px.
  bool audio_bars_shown() {
    const auto cols = bright_columns();
    if (cols.empty()) return false;
    int runs = 0;
    for (size_t i = cols.size(); i-- > 0;) {
      if (cols.back() - cols[i] > 20) break;
      if (i + 1 == cols.size() || cols[i + 1] != cols[i] + 1) ++runs;
    }
    return runs >= 4;
  }
  // The longest horizontal run of white pixels in the area: the popup's level bar.
  int level_bar_length() {
    const auto px = area();
    int best = 0;
    for (int cy = 0; cy < AREA_H && !px.empty(); ++cy) {
      int run = 0;
      for (int cx = 0; cx < AREA_W; ++cx) {
        run = white(px[static_cast<size_t>(cy * AREA_W + cx)]) ? run + 1 : 0;
        best = std::max(best, run);
      }
    }
    return best;
  }
  // Waits until the level bar's length passes `fits` and stands still over a moment; the length.
  template <class Fits>
  bool settled_bar(Fits fits, int& length, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return eventually(
        [&] {
          const int a = level_bar_length();
          std::this_thread::sleep_for(100ms);
          length = level_bar_length();
          return a == length && fits(length);
        },
        limit);
  }
  int red_pixels() {
    const auto px = area();
    return static_cast<int>(std::count_if(px.begin(), px.end(), red));
  }
  void screenshot(const std::string& name) {
    const auto dir = std::filesystem::path(QN_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    x("import -window root -crop 600x300+660+0 " + (dir / name).string());
  }

  qn::test::PrivatePulse pulse_;
  qn::test::FakeMprisPlayer player_{bus_.address(), "qne2e"};
};

TEST_F(MediaOnXvfb, ThePillShowsAudioBarsWhileThePlayerPlaysAndATonePlaysAndNotOnceItPauses) {
  player_.set_track({.title = "Lagu Uji", .artists = {"Penyanyi"}, .length_us = 240'000'000});
  player_.set_status("Paused");
  start_program();
  EXPECT_FALSE(audio_bars_shown());

  auto tone = pulse_.play(pulse_.tone_file(30.0, 0.5));
  ASSERT_TRUE(tone);
  player_.set_status("Playing");
  EXPECT_TRUE(eventually([&] { return audio_bars_shown(); }, 10s)) << "no audio bars while playing";
  screenshot("media_playing.png");

  player_.set_status("Paused");
  EXPECT_TRUE(eventually([&] { return !audio_bars_shown(); }, 10s)) << "audio bars after pausing";
  screenshot("media_paused.png");
}

TEST_F(MediaOnXvfb, TheVolumePopupShowsTheNewLevelWhenPactlChangesItAndMuteWhenItMutes) {
  ASSERT_EQ(pulse_.pactl({"set-sink-volume", "qn_null", "100%"}), 0);
  start_program();
  // No popup for the volume the program found at its start.
  EXPECT_LT(level_bar_length(), 25);

  ASSERT_EQ(pulse_.pactl({"set-sink-volume", "qn_null", "70%"}), 0);
  int at70 = 0;
  ASSERT_TRUE(eventually([&] { return (at70 = level_bar_length()) >= 40; }, 10s)) << "no popup at 70 %";
  // Once the popup has settled, its bar stands still.
  ASSERT_TRUE(settled_bar([](int length) { return length >= 40; }, at70));
  screenshot("media_volume_70.png");

  ASSERT_EQ(pulse_.pactl({"set-sink-volume", "qn_null", "30%"}), 0);
  int at30 = 0;
  // Measured once the bar has come to rest: a bar caught while it still shrinks is longer.
  ASSERT_TRUE(settled_bar([&](int length) { return length > 5 && length < at70 * 3 / 5; }, at30, 10s))
      << "the bar did not shorten: " << at30 << " after " << at70;
  screenshot("media_volume_30.png");
  // The bar's length follows the level: 30 % of the track against 70 % of it.
  EXPECT_NEAR(static_cast<double>(at30) / at70, 30.0 / 70.0, 0.1) << at30 << " / " << at70;
  EXPECT_EQ(red_pixels(), 0);

  ASSERT_EQ(pulse_.pactl({"set-sink-mute", "qn_null", "1"}), 0);
  // "Mute" and the crossed speaker are drawn in red, and the bar is empty.
  EXPECT_TRUE(eventually([&] { return red_pixels() > 30; }, 10s)) << "no mute popup";
  screenshot("media_volume_muted.png");
  EXPECT_LT(level_bar_length(), at30);
}

}  // namespace
