// The settings pages of the built program, clicked with xdotool: every change lands in the
// configuration file once, and the running notch follows it.
//
// The window opens at the screen's top left at 800 × 640, so its controls sit at fixed places; the
// points below are those of the headless frame tests' layout (the sidebar entries, and each page's
// controls with the page scrolled to the top).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "program_on_xvfb.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qn::test::eventually;
using qn::test::ProgramOnXvfb;
using qn::test::SaveCounter;

// Sidebar entries (their middles).
constexpr int GENERAL_Y = 117, APPEARANCE_Y = 157, PAGES_Y = 197, PARLEY_Y = 237, FITUR_Y = 277;

// The notch's window spans 680..1239 on the 1920-wide screen; its shapes are centred on x = 960.
constexpr int NOTCH_CENTRE_X = 960;
constexpr const char* DESKTOP = "336699";
constexpr const char* BLACK = "000000";

class SettingsPagesOnXvfb : public ProgramOnXvfb {
 protected:
  void SetUp() override {
    ProgramOnXvfb::SetUp();
    if (HasFatalFailure()) return;
    // A plain desktop, so the notch's edges can be told from it.
    x("xsetroot -solid '#" + std::string(DESKTOP) + "'");
    ASSERT_TRUE(saves_.ok());
    start();
    ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
  }

  json config() {
    const std::string text = config_text();
    return json::parse(text, nullptr, false);
  }
  // Waits until the file holds `key` = `want`; false when it never does.
  bool file_shows(const std::string& key, const json& want) {
    return eventually([&] {
      const json c = config();
      return c.is_object() && c.contains(key) && c[key] == want;
    });
  }
  // Waits a moment (stretched by the deadline scale) for a save that should not come, then reads
  // the count.
  int settled_saves() {
    std::this_thread::sleep_for(qn::test::scaled(400ms));
    return saves_.saves();
  }

  // The black run of a screen row through the notch: its first and last black pixel.
  std::pair<int, int> black_span_of_row(int py) {
    const auto row = line_of_pixels(680, py, 560, true);
    int first = -1;
    int last = -1;
    for (int i = 0; i < 560; ++i) {
      if (row[static_cast<size_t>(i)] != BLACK) continue;
      if (first < 0) first = 680 + i;
      last = 680 + i;
    }
    return {first, last};
  }
  // The notch's width at mid-height and its height, read from the screen.
  int notch_width(int height) {
    const auto [first, last] = black_span_of_row(height / 2);
    return first < 0 ? 0 : last - first + 1;
  }
  int notch_height(int width) {
    // A column inside the pill, clear of its rounded corners and of the clock in the middle.
    const auto column = line_of_pixels(NOTCH_CENTRE_X - width / 2 + 20, 0, 80, false);
    int height = 0;
    while (height < 80 && column[static_cast<size_t>(height)] == BLACK) ++height;
    return height;
  }
  bool notch_is(int width, int height) { return notch_width(height) == width && notch_height(width) == height; }

  SaveCounter saves_{config_dir()};
};

TEST_F(SettingsPagesOnXvfb, AClickOnEachTabChangesTheFileOnce) {
  // General: "Mode minimal".
  click_at(732, 264);
  ASSERT_TRUE(file_shows("minimal_notch", true)) << config_text();
  EXPECT_EQ(settled_saves(), 1);

  // Appearance: the "Floating" mode card.
  open_section(APPEARANCE_Y);
  click_at(619, 352);
  ASSERT_TRUE(file_shows("mode", "Floating")) << config_text();
  EXPECT_EQ(settled_saves(), 2);
  // Clicking the selected card again changes nothing.
  click_at(619, 352);
  EXPECT_EQ(settled_saves(), 2);

  // Pages: "↓" on the first row swaps the first two pages.
  open_section(PAGES_Y);
  click_at(683, 168);
  ASSERT_TRUE(eventually([&] {
    const json c = config();
    return c.is_object() && c["pages"].size() == 6 && c["pages"][0]["id"] == "Media" &&
           c["pages"][1]["id"] == "ClockCalendar";
  })) << config_text();
  EXPECT_EQ(settled_saves(), 3);

  // Parley: the web-search default.
  open_section(PARLEY_Y);
  click_at(732, 169);
  ASSERT_TRUE(file_shows("orvex_ai_web_search", true)) << config_text();
  EXPECT_EQ(settled_saves(), 4);

  // Fitur: a tile opens its sub-page and saves nothing; the back link returns.
  open_section(FITUR_Y);
  click_at(330, 195);
  EXPECT_EQ(settled_saves(), 4);

  // Everything else in the file kept its value.
  const json c = config();
  EXPECT_EQ(c["hover_expand"], true);
  EXPECT_EQ(c["width"], 132.0);
  EXPECT_EQ(c["orvex_ai_web_search"], true);
}

TEST_F(SettingsPagesOnXvfb, ADragOnASliderFollowsThePointerAndStaysPinnedPastTheEnd) {
  // "Jeda hover" spans x 205..753 at y 399 for 0..600 ms; its knob starts at 240 ms. The release
  // waits until the knob is drawn pinned at the end: a release that arrives in one batch of input
  // with the last move ends the drag before that move is taken in.
  const auto knob_pinned = [&] {
    return eventually([&] {
      const auto row = line_of_pixels(195, 399, 580, true);
      int end = -1;
      for (int i = 0; i < 580; ++i) {
        const std::string& p = row[static_cast<size_t>(i)];
        if (p.size() == 6 && p.substr(0, 2) >= "E0" && p.substr(2, 2) >= "E0" && p.substr(4, 2) >= "E0") end = 195 + i;
      }
      return end >= 753;
    });
  };
  for (const std::string step : {"mousemove 424 399", "mousedown 1", "mousemove 500 399", "mousemove 600 399",
                                 "mousemove 700 399", "mousemove 790 420"}) {
    x("xdotool " + step);
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_TRUE(knob_pinned()) << "the knob did not reach the end: " << config_text();
  x("xdotool mouseup 1");
  ASSERT_TRUE(file_shows("hover_delay_ms", 600)) << config_text();
  const int saves = settled_saves();
  // Every frame that moved the value saved it; the release past the end changed nothing more.
  EXPECT_GE(saves, 1);
  EXPECT_LE(saves, 4);
  EXPECT_EQ(config()["hover_delay_ms"], 600);
}

TEST_F(SettingsPagesOnXvfb, TheRunningNotchFollowsTheSizeSliders) {
  ASSERT_TRUE(eventually([&] { return notch_is(132, 30); }))
      << notch_width(30) << " × " << notch_height(132);

  open_section(APPEARANCE_Y);
  // "Tinggi" spans x 487..753 for 22..48; "Lebar minimum" 205..471 for 88..240.
  click_at(671, 569);
  ASSERT_TRUE(file_shows("height", 40.0)) << config_text();
  click_at(401, 569);
  ASSERT_TRUE(file_shows("width", 200.0)) << config_text();
  EXPECT_EQ(settled_saves(), 2);
  // Taller and wider at once.
  EXPECT_TRUE(eventually([&] { return notch_is(200, 40); })) << notch_width(40) << " × " << notch_height(200);

  // Narrower eases down on the width spring; it ends at the new width.
  click_at(261, 569);
  ASSERT_TRUE(file_shows("width", 120.0)) << config_text();
  EXPECT_TRUE(eventually([&] { return notch_is(120, 40); })) << notch_width(40) << " × " << notch_height(120);
  EXPECT_EQ(settled_saves(), 3);
}

}  // namespace
