// The Fitur sub-pages and the Tentang page of the built program, clicked with xdotool: the prayer
// preview from the loopback prayer service, the test popup on the notch, the receive folder handed to
// a stand-in opener, the update check with the build's empty update origins, and the reset.
//
// The window opens at the screen's top left at 800 × 640, so its controls sit at fixed places (those
// of the headless frame tests' layout, each page scrolled to the top unless a test scrolls it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/config.h"
#include "app/config_file.h"
#include "program_on_xvfb.h"
#include "support/served_prayer_times.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;
using qn::test::ProgramOnXvfb;

constexpr int FITUR_Y = 277, TENTANG_Y = 610;
// On the Fitur grid: the Jadwal Shalat tile and the Cubby card's "Konfigurasi ›".
constexpr int PRAYER_TILE_X = 330, PRAYER_TILE_Y = 330, CONFIGURE_X = 697, CONFIGURE_Y = 540;
// On the Cubby sub-page: "Buka Folder", and the fill of its buttons.
constexpr int OPEN_FOLDER_X = 376, OPEN_FOLDER_Y = 379;
constexpr const char* BUTTON_FILL = "252529";

class SettingsFeaturesOnXvfb : public ProgramOnXvfb {
 protected:
  void SetUp() override {
    ProgramOnXvfb::SetUp();
    if (HasFatalFailure()) return;
    // A stand-in opener first on PATH: it records its arguments, one per line, after their count.
    const auto bin = home_.path() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << opened_file().string()
                                    << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env_.push_back("PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }
  void start_and_wait() {
    start();
    ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
  }
  std::filesystem::path opened_file() const { return home_.path() / "opened.txt"; }
  void screenshot(const char* name) {
    const auto shots = std::filesystem::path(QN_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    x("import -window root -crop 800x640+0+0 +repage " + (shots / name).string());
  }
  // Turns the wheel over the page column and waits until the page has come to rest.
  void scroll(int clicks, bool down = true) {
    x("xdotool mousemove 480 400");
    for (int i = 0; i < clicks; ++i) {
      x(std::string("xdotool click ") + (down ? "5" : "4"));
      std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(screen_settles(180, 40, 620, 600)) << "the page kept moving";
  }
  // The first screen row in the rectangle with a run of at least `run` pixels passing `test`, and
  // the run's middle; nothing when none has.
  template <class Test>
  std::optional<std::pair<int, int>> find_run(int px, int py, int w, int h, int run, Test test) {
    const auto found = pixels(px, py, w, h);
    if (found.size() != static_cast<size_t>(w * h)) return std::nullopt;
    for (int row = 0; row < h; ++row) {
      int length = 0;
      for (int col = 0; col < w; ++col) {
        length = test(found[static_cast<size_t>(row * w + col)]) ? length + 1 : 0;
        if (length >= run) return std::pair{px + col - run / 2, py + row};
      }
    }
    return std::nullopt;
  }
  static bool is_accent(const std::array<int, 3>& p) {
    return std::abs(p[0] - 51) < 12 && std::abs(p[1] - 227) < 12 && std::abs(p[2] - 141) < 12;
  }
  static bool is_prayer_gold(const std::array<int, 3>& p) { return p[0] > 220 && p[1] > 170 && p[1] < 235 && p[2] < 140; }
  // The leftmost and rightmost light pixel of a band of rows (a line of light text).
  std::pair<int, int> ink_span(int px, int py, int w, int h) {
    const auto found = pixels(px, py, w, h);
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < found.size(); ++i) {
      const auto& p = found[i];
      if (p[0] + p[1] + p[2] < 400) continue;
      const int col = px + static_cast<int>(i % static_cast<size_t>(w));
      if (first < 0 || col < first) first = col;
      last = std::max(last, col);
    }
    return {first, last};
  }
};

TEST_F(SettingsFeaturesOnXvfb, ThePrayerPreviewShowsTheLoopbackScheduleAndTheTestPopupShowsOnTheNotch) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[40];
  std::snprintf(date, sizeof date, "%02d-%02d-%d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  const std::string timings = std::string("/v1/timingsByCity/") + date;
  services_.on("/", qn::test::Reply::text(200, R"({"success":true,"city":"Kota Bandung","country":"Indonesia"})"));
  const auto t = qn::test::served_prayer_times(local);
  services_.on(timings, qn::test::Reply::text(200, R"({"data":{"timings":{"Fajr":")" + t[0] + R"(","Dhuhr":")" + t[1] +
                                                       R"(","Asr":")" + t[2] + R"(","Maghrib":")" + t[3] +
                                                       R"(","Isha":")" + t[4] + R"("}}})"));
  start_and_wait();
  // The notch shows no gold until the popup.
  ASSERT_EQ(count_pixels(680, 0, 560, 60, is_prayer_gold), 0);

  open_section(FITUR_Y);
  click_at(PRAYER_TILE_X, PRAYER_TILE_Y);
  // Five tiles in the control fill where the loading line stood, once the window's own service has
  // answered: the first tile's lower left corner (205..310, 191..241).
  EXPECT_TRUE(eventually([&] { return pixel(212, 236) == "252529"; })) << pixel(212, 236);
  screenshot("settings_prayer_preview.png");
  // The window's service and the overlay's each asked once.
  size_t asked = 0;
  for (const auto& r : services_.requests()) asked += r.path == timings ? 1 : 0;
  EXPECT_EQ(asked, 2u);

  // "Uji notifikasi" at the foot of the page: the accent button, 122 wide.
  scroll(8);
  const auto button = find_run(560, 380, 220, 260, 110, is_accent);
  ASSERT_TRUE(button.has_value()) << "no test button";
  screenshot("settings_prayer_reminder.png");
  click_at(button->first, button->second + 8);
  // The crescent and the halo of the prayer popup, in gold, on the notch.
  EXPECT_TRUE(eventually([&] { return count_pixels(680, 0, 560, 60, is_prayer_gold) > 10; }, 5s));
  x("import -window root -crop 600x120+660+0 +repage " +
    (std::filesystem::path(QN_BINARY_DIR) / "screenshots" / "settings_prayer_test_popup.png").string());
  // Nothing was changed, so nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(SettingsFeaturesOnXvfb, OpenFolderCreatesTheReceiveFolderAndHandsItToTheOpener) {
  start_and_wait();
  const auto folder = home_.path() / "Documents" / "Cubby";
  // The shelf makes its folder when it starts; take it away again, so the button has to make it.
  (void)eventually([&] { return std::filesystem::exists(folder); }, 3s);
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(std::filesystem::exists(folder));
  open_section(FITUR_Y);
  screenshot("settings_fitur_grid.png");
  click_at(CONFIGURE_X, CONFIGURE_Y);
  // The Cubby sub-page, its "Buka Folder" button drawn where the click goes.
  ASSERT_TRUE(eventually([&] { return pixel(OPEN_FOLDER_X - 36, OPEN_FOLDER_Y) == BUTTON_FILL; }))
      << pixel(OPEN_FOLDER_X - 36, OPEN_FOLDER_Y);
  screenshot("settings_cubby.png");
  click_at(OPEN_FOLDER_X, OPEN_FOLDER_Y);
  ASSERT_TRUE(eventually([&] { return qn::test::file_text(opened_file()) == "1\n" + folder.string() + "\n"; }))
      << qn::test::file_text(opened_file());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(SettingsFeaturesOnXvfb, TheUpdateCheckWithoutOriginsSaysSoAndLeavesTheButtonUsable) {
  start_and_wait();
  open_section(TENTANG_Y);
  // The status line (y 74..88): the start-up check's "Server pembaruan belum tersedia.", a line
  // wider than "Memeriksa versi…" would be. The page and the check's answer come in their own
  // time on a loaded machine, so the line is waited for and then held to it.
  auto status = ink_span(185, 72, 500, 16);
  (void)eventually([&] {
    status = ink_span(185, 72, 500, 16);
    return status.first > 0 && status.second - status.first > 150;
  });
  ASSERT_TRUE(screen_settles(185, 72, 500, 16));
  screenshot("settings_about.png");
  ASSERT_GT(status.first, 0) << "no status line";
  EXPECT_GT(status.second - status.first, 150) << status.first << ".." << status.second;
  const std::string line = "import -window root -crop 500x16+185+72 -depth 8 txt:-";
  const std::string before = x(line);
  // "Periksa pembaruan" in its enabled fill (white at alpha 28 over the panel), the pointer away.
  x("xdotool mousemove 480 400");
  ASSERT_TRUE(eventually([&] { return pixel(237, 96) == "272728"; })) << pixel(237, 96);
  for (int round = 0; round < 2; ++round) {
    click_at(237, 103);
    x("xdotool mousemove 480 400");
    // The check ends at once without a service: the same line, and the button usable again.
    EXPECT_TRUE(eventually([&] { return x(line) == before && pixel(237, 96) == "272728"; }, 5s))
        << "round " << round << ": " << pixel(237, 96);
  }
  screenshot("settings_about_checked.png");
}

TEST_F(SettingsFeaturesOnXvfb, ResetWritesExactlyTheDefaultsFile) {
  start_and_wait();
  // Something to reset: "Mode minimal" on the General page, then the size preset "Lebar".
  click_at(732, 264);
  ASSERT_TRUE(eventually([&] { return config_text().find("\"minimal_notch\": true") != std::string::npos; }))
      << config_text();
  open_section(TENTANG_Y);
  scroll(12);
  screenshot("settings_about_bottom.png");
  // "Reset ke Bawaan" at the foot of the scrolled page.
  click_at(690, 578);
  const std::string defaults = qn::app::serialize_config(qn::app::AppConfig::defaults());
  EXPECT_TRUE(eventually([&] { return config_text() == defaults; })) << config_text();
}

}  // namespace
