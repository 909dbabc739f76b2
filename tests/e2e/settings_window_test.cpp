// The settings window of the built program as a person uses it, driven with xdotool on a private
// Xvfb: what is typed reaches the file with no further input behind it, and a window closed with
// "×" gives back its drawing context (memory and threads) and comes back as it was left.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "program_on_xvfb.h"
#include "support/instrumented.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;
using qn::test::ProgramOnXvfb;

// The sidebar's Fitur entry, the Cubby card's "Konfigurasi ›" on the Fitur grid, and on the Cubby
// sub-page its alias field (the headless frame tests' layout in the 800 × 640 window).
constexpr int FITUR_Y = 277;
constexpr int CONFIGURE_X = 697, CONFIGURE_Y = 540;
constexpr int ALIAS_X = 655, ALIAS_Y = 262;
// The central panel, right of the sidebar.
constexpr int CENTRAL_X = 172, CENTRAL_Y = 34, CENTRAL_W = 628, CENTRAL_H = 606;
// The General page's "Mode minimal" switch.
constexpr int MINIMAL_X = 732, MINIMAL_Y = 264;

class SettingsWindowOnXvfb : public ProgramOnXvfb {
 protected:
  void SetUp() override {
    ProgramOnXvfb::SetUp();
    if (HasFatalFailure()) return;
    program_ = start();
    ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
  }
  std::string alias_in_file() {
    const auto c = nlohmann::json::parse(config_text(), nullptr, false);
    if (!c.is_object() || !c.contains("localsend_alias") || !c["localsend_alias"].is_string()) return {};
    return c["localsend_alias"].get<std::string>();
  }
  std::optional<bool> minimal_in_file() {
    const auto c = nlohmann::json::parse(config_text(), nullptr, false);
    if (!c.is_object() || !c.contains("minimal_notch") || !c["minimal_notch"].is_boolean()) return std::nullopt;
    return c["minimal_notch"].get<bool>();
  }
  // Opens the Cubby page and waits until it has come in: a click on its field sent before the
  // window has drawn the page meets the grid instead.
  void open_cubby_page() {
    open_section(FITUR_Y);
    ASSERT_TRUE(screen_settles(CENTRAL_X, CENTRAL_Y, CENTRAL_W, CENTRAL_H)) << "the grid did not come to rest";
    const auto grid = qn::test::read_screen(xvfb_->display, CENTRAL_X, CENTRAL_Y, CENTRAL_W, CENTRAL_H);
    click_at(CONFIGURE_X, CONFIGURE_Y);
    ASSERT_TRUE(eventually([&] { return qn::test::read_screen(xvfb_->display, CENTRAL_X, CENTRAL_Y, CENTRAL_W, CENTRAL_H) != grid; }))
        << "the Cubby page did not come in";
    ASSERT_TRUE(screen_settles(CENTRAL_X, CENTRAL_Y, CENTRAL_W, CENTRAL_H)) << "the Cubby page did not come to rest";
  }

  pid_t program_ = -1;
};

// Typed text reaches the file in full while nothing else happens: the window runs frames for as
// long as its last look at the input found any, so the last keys are not left waiting for the next
// event. After a first text typed behind the field's own, each run selects the field's text with
// one Ctrl+A (its keys sent at once) and types over it; the pointer stays where it is.
TEST_F(SettingsWindowOnXvfb, TypedTextReachesTheFileWithNoFurtherInput) {
  ASSERT_NO_FATAL_FAILURE(open_cubby_page());
  click_at(ALIAS_X, ALIAS_Y);
  x("xdotool type --delay 35 kota");
  ASSERT_TRUE(eventually([&] { return alias_in_file() == "Cubbykota"; }, 500ms))
      << "the file holds \"" << alias_in_file() << "\"";
  for (int run = 0; run < 20; ++run) {
    const std::string text = "kota" + std::to_string(run);
    x("xdotool key ctrl+a");
    x("xdotool type --delay 35 " + text);
    ASSERT_TRUE(eventually([&] { return alias_in_file() == text; }, 500ms))
        << "run " << run << ": the file holds \"" << alias_in_file() << "\"";
  }
}

// Quick clicks on a switch each reach it, the last one too with nothing after it: seven clicks
// leave it the other way round, three times over.
TEST_F(SettingsWindowOnXvfb, EveryOneOfQuickClicksOnASwitchCounts) {
  x("xdotool mousemove " + std::to_string(MINIMAL_X) + " " + std::to_string(MINIMAL_Y));
  bool minimal = false;  // the default
  for (int round = 0; round < 3; ++round) {
    x("xdotool click --repeat 7 --delay 70 1");
    minimal = !minimal;
    // Every click counts, however long a loaded machine takes to draw the frames that show them.
    ASSERT_TRUE(eventually([&] { return minimal_in_file() == minimal; }))
        << "round " << round << ": the file holds " << config_text();
  }
}

// The program's resident size (VmRSS) in KiB, and its threads' names.
long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(t.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  return names;
}

// Closed with "×", the window lets go of its drawing context and the software renderer's threads:
// the program goes back to within 15 MiB of its size before the window was first shown, with no
// thread more than the window's own prayer service. Shown again, it is where it was left: the same
// page, scrolled as far.
TEST_F(ProgramOnXvfb, AWindowClosedWithTheCrossHoldsNoDrawingContextAndComesBackAsItWasLeft) {
  constexpr long BOUND_KIB = 15 * 1024;
  const pid_t program = start({"--silent"});
  ASSERT_TRUE(eventually([&] { return notch_shown(); }));
  // At rest before the first show: the overlay and its workers have started.
  size_t threads_before = 0;
  ASSERT_TRUE(eventually([&] {
    threads_before = thread_names(program).size();
    std::this_thread::sleep_for(300ms);
    return thread_names(program).size() == threads_before;
  }));
  const long before = resident_kib(program);

  const auto show = [&] {
    const pid_t second = start();
    EXPECT_TRUE(exit_code_within(second, 5s).has_value()) << "the second start kept running";
  };
  show();
  ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
  const long shown = resident_kib(program);
  const size_t threads_shown = thread_names(program).size();

  // The central panel's pixels, as a digest, once they stay put; at rest the pointer is on the
  // sidebar's empty part, where nothing lights up under it.
  const auto central = [&] { return x("import -window root -crop 628x606+172+34 -depth 8 rgb:- | md5sum"); };
  const auto resting = [&] {
    std::string seen;
    EXPECT_TRUE(eventually([&] {
      seen = central();
      std::this_thread::sleep_for(200ms);
      return seen.size() > 30 && central() == seen;
    })) << "the page did not come to rest";
    return seen;
  };
  const auto at_rest = [&] {
    x("xdotool mousemove 85 450");
    return resting();
  };
  // The Fitur grid, scrolled down by three turns of the wheel.
  click_at(85, 277);
  const std::string top = at_rest();
  // The window reads where the pointer is when it takes the turns in, so the pointer stays over the
  // grid until they show.
  x("xdotool mousemove 480 400");
  const std::string hovered = resting();
  x("xdotool click 5 click 5 click 5");
  EXPECT_TRUE(eventually([&] { return resting() != hovered; })) << "the turns did not show";
  const std::string left = at_rest();
  ASSERT_NE(left, top) << "the grid did not scroll";

  click_close();
  ASSERT_TRUE(eventually([&] { return settings_hidden(); })) << settings_info();
  long after = 0;
  std::vector<std::string> threads_after;
  EXPECT_TRUE(eventually([&] {
    after = resident_kib(program);
    threads_after = thread_names(program);
    return after > 0 && (qn::test::ADDRESS_SANITIZED || after <= before + BOUND_KIB) &&
           threads_after.size() <= threads_before + 1;
  })) << "resident " << before << " KiB before the first show, " << shown << " KiB shown, " << after
      << " KiB after the cross; threads " << threads_before << ", " << threads_shown << ", " << threads_after.size();
  for (const auto& name : threads_after) EXPECT_EQ(name.rfind("llvmpipe", 0), std::string::npos) << name;

  x("xdotool mousemove 85 450");
  show();
  ASSERT_TRUE(eventually([&] { return settings_viewable(); })) << settings_info();
  EXPECT_TRUE(eventually([&] { return central() == left; })) << "not the page as it was left";
  EXPECT_TRUE(alive(program));
}

}  // namespace
