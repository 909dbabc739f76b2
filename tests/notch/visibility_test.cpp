/*
 * Checks how the notch decides between being shown, peeking and hiding, and how that decision
 * travels between threads. The verdict tests run the decision as a plain function: each one
 * scripts a desktop on a fake probe, usually by editing one browser scene, and compares the
 * answer. The link tests cover the shared block, where publishing stores the inputs and hands back
 * the latest verdict. The worker tests run the real loop in lockstep: a test sleeper holds the
 * worker after each pass, so the test can change the desktop or the inputs and read the verdict
 * without racing it.
 */
#include "notch/visibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

#include "base/clock.h"
#include "platform/fake/fake_desktop_probe.h"

namespace qn::notch {
namespace {

using platform::ElementKind;
using platform::FakeDesktopProbe;
using platform::NotificationState;
using platform::ScreenElement;
using platform::ScreenPoint;
using platform::ScreenRect;

constexpr platform::WindowId NOTCH = 77;
constexpr platform::WindowId BROWSER = 10;
constexpr platform::WindowId OTHER = 20;
constexpr uint32_t BROWSER_PID = 500;
constexpr uint32_t OWN_PID = 4242;

// Both options are left at their defaults, which are on; the cases that need one off say so. The
// notch window has to be non-zero, because without it the verdict is Shown whatever else is going
// on.
VisibilityShared inputs_1080p() {
  return {.monitor = {0, 0, 1920, 1080}, .notch_window = NOTCH, .half_width = 72};
}

// The five probe points of a browser maximised on a 1920 x 1080 monitor, half width 72.
const ScreenPoint P0{882, 16}, P1{919, 16}, P2{960, 16}, P3{1001, 16}, P4{1038, 16};

// A maximised Firefox in front; nothing under the probe points yet.
FakeDesktopProbe::Desktop browser_desktop() {
  FakeDesktopProbe::Desktop d;
  d.foreground = BROWSER;
  // The window ends at 1040, 40 px short of the monitor's bottom, so it does not count as full
  // screen and the peek test gets its turn.
  d.windows[BROWSER] = {"firefox", ScreenRect{0, 0, 1920, 1040}, BROWSER_PID};
  d.windows[OTHER] = {"kitty", ScreenRect{100, 100, 900, 700}, 600};
  // The peek test knows a browser by its process image and not by its window class, so the image
  // entries decide these cases.
  d.images[BROWSER_PID] = "firefox.exe";
  d.images[600] = "kitty";
  d.own_process_id = OWN_PID;
  return d;
}

// The defaults suit tabs, which match without bounds. Buttons, texts and images are judged by size
// and position and never match unless bounds are given.
ScreenElement element(ElementKind kind, std::optional<uint32_t> pid = BROWSER_PID,
                      std::optional<ScreenRect> bounds = std::nullopt) {
  return {pid, kind, bounds};
}

TEST(VisibilityVerdict, Table) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktopProbe::Desktop&, VisibilityShared&)> setup;
    VisibilityVerdict expected;
  };
  // Replaces the browser as the foreground window, so a case that is not hidden cannot peek either
  // and comes out as Shown.
  auto game = [](FakeDesktopProbe::Desktop& d, platform::WindowId w, const char* cls, ScreenRect r) {
    d.foreground = w;
    d.windows[w] = {cls, r, 900};
    d.images[900] = "game";
  };
  const Case cases[] = {
      {"nothing under the probe points", [](auto&, auto&) {}, VisibilityVerdict::Shown},
      {"full-screen application", [](auto& d, auto&) { d.notification = NotificationState::Busy; },
       VisibilityVerdict::Hidden},
      {"exclusive full-screen game",
       [](auto& d, auto&) { d.notification = NotificationState::FullScreenGame; }, VisibilityVerdict::Hidden},
      {"presentation", [](auto& d, auto&) { d.notification = NotificationState::Presentation; },
       VisibilityVerdict::Hidden},
      {"notification state unreadable, browser tab",
       [](auto& d, auto&) {
         // An unreadable notification state is not taken for full screen; the decision moves on to
         // the window and peek tests.
         d.notification = std::nullopt;
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Peek},
      {"borderless game covering the monitor",
       [&](auto& d, auto&) { game(d, 30, "UnityWndClass", {0, 0, 1920, 1080}); }, VisibilityVerdict::Hidden},
      {"game within 2 px of every edge",
       [&](auto& d, auto&) { game(d, 30, "SDL_app", {2, 2, 1918, 1078}); }, VisibilityVerdict::Hidden},
      {"game 3 px short of the bottom",
       [&](auto& d, auto&) { game(d, 30, "SDL_app", {0, 0, 1920, 1077}); }, VisibilityVerdict::Shown},
      {"maximised window on a monitor without a panel",
       [&](auto& d, auto&) {
         // The same rectangle as the borderless game that hides. Only the flag on the next line
         // makes the difference: a window that is merely maximised can cover a monitor that has no
         // panel.
         game(d, 30, "Gedit", {0, 0, 1920, 1080});
         d.windows[30].maximized_not_full_screen = true;
       },
       VisibilityVerdict::Shown},
      {"maximised browser covering the monitor peeks",
       [](auto& d, auto&) {
         // Being maximised keeps this browser from counting as full screen, so it reaches the peek
         // test. The F11 case further down has the same rectangle without the flag and hides.
         d.windows[BROWSER].rect = ScreenRect{0, 0, 1920, 1080};
         d.windows[BROWSER].maximized_not_full_screen = true;
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Peek},
      {"game without a readable class still hides",
       [&](auto& d, auto&) {
         game(d, 30, "x", {0, 0, 1920, 1080});
         // The class name serves only to exempt the desktop and the taskbar. When it cannot be
         // read there is no exemption, and a covering window hides the notch.
         d.windows[30].class_name = std::nullopt;
       },
       VisibilityVerdict::Hidden},
      {"game whose rectangle cannot be read",
       [&](auto& d, auto&) {
         game(d, 30, "SDL_app", {});
         // Without a rectangle nothing shows that the window covers the monitor, so the notch
         // stays.
         d.windows[30].rect = std::nullopt;
       },
       VisibilityVerdict::Shown},
      {"desktop (WorkerW) covers the monitor",
       [&](auto& d, auto&) { game(d, 40, "WorkerW", {0, 0, 1920, 1080}); }, VisibilityVerdict::Shown},
      {"desktop (Progman) covers the monitor",
       [&](auto& d, auto&) { game(d, 40, "Progman", {0, 0, 1920, 1080}); }, VisibilityVerdict::Shown},
      {"taskbar", [&](auto& d, auto&) { game(d, 40, "Shell_TrayWnd", {0, 0, 1920, 1080}); },
       VisibilityVerdict::Shown},
      {"class names are case-sensitive",
       [&](auto& d, auto&) { game(d, 40, "workerw", {0, 0, 1920, 1080}); }, VisibilityVerdict::Hidden},
      {"notch window not yet known", [](auto& d, auto& in) {
         // Busy alone would hide the notch, so this shows that the missing notch window is tested
         // first.
         d.notification = NotificationState::Busy;
         in.notch_window = 0;
       },
       VisibilityVerdict::Shown},
      {"notch window in front falls back to the peek", [](auto& d, auto&) {
         d.foreground = NOTCH;
         // The notch's own window covers the whole monitor here and must not hide itself. The peek
         // test then finds no browser in front.
         d.windows[NOTCH] = {"quartzNook", ScreenRect{0, 0, 1920, 1080}, OWN_PID};
       },
       VisibilityVerdict::Shown},
      {"browser in F11 full screen hides rather than peeks",
       [](auto& d, auto&) {
         d.windows[BROWSER].rect = ScreenRect{0, 0, 1920, 1080};
         // A tab lies under the first point, yet the verdict is Hidden: the full-screen test comes
         // before the peek test.
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Hidden},
      {"tab under the first point", [](auto& d, auto&) { d.elements = {{P0, element(ElementKind::TabItem)}}; },
       VisibilityVerdict::Peek},
      {"tab under the last point", [](auto& d, auto&) { d.elements = {{P4, element(ElementKind::TabItem)}}; },
       VisibilityVerdict::Peek},
      {"tab of unknown process", [](auto& d, auto&) {
         // Only a process that is known and differs from the browser's rules an element out; an
         // unknown one still counts.
         d.elements = {{P2, element(ElementKind::TabItem, std::nullopt)}};
       },
       VisibilityVerdict::Peek},
      {"tab of the notch's own process is skipped",
       [](auto& d, auto&) { d.elements = {{P2, element(ElementKind::TabItem, OWN_PID)}}; },
       VisibilityVerdict::Shown},
      {"tab of another program is skipped",
       [](auto& d, auto&) { d.elements = {{P2, element(ElementKind::TabItem, 600)}}; }, VisibilityVerdict::Shown},
      {"element without a kind", [](auto& d, auto&) {
         d.elements = {{P2, ScreenElement{BROWSER_PID, std::nullopt, std::nullopt}}};
       },
       VisibilityVerdict::Shown},
      {"tab-sized button", [](auto& d, auto&) {
         // 900 to 1259 is 359 wide, the widest that passes; the case with 360 below fails.
         d.elements = {{P1, element(ElementKind::Button, BROWSER_PID, ScreenRect{900, 4, 1259, 60})}};
       },
       VisibilityVerdict::Peek},
      {"smallest text", [](auto& d, auto&) {
         // Two limits at once: 5 by 5 is the smallest size that passes, and a top of 48 is the
         // lowest position. The cases with height 4 and top 49 each fall just outside.
         d.elements = {{P1, element(ElementKind::Text, BROWSER_PID, ScreenRect{915, 48, 920, 53})}};
       },
       VisibilityVerdict::Peek},
      {"button 360 wide", [](auto& d, auto&) {
         d.elements = {{P1, element(ElementKind::Button, BROWSER_PID, ScreenRect{900, 4, 1260, 40})}};
       },
       VisibilityVerdict::Shown},
      {"image 4 high", [](auto& d, auto&) {
         d.elements = {{P1, element(ElementKind::Image, BROWSER_PID, ScreenRect{900, 4, 940, 8})}};
       },
       VisibilityVerdict::Shown},
      {"button below the tab strip", [](auto& d, auto&) {
         d.elements = {{P1, element(ElementKind::Button, BROWSER_PID, ScreenRect{900, 49, 940, 80})}};
       },
       VisibilityVerdict::Shown},
      {"button without bounds", [](auto& d, auto&) {
         d.elements = {{P1, element(ElementKind::Button)}};
       },
       VisibilityVerdict::Shown},
      {"document pane", [](auto& d, auto&) {
         // These bounds would pass for a button, so the kind alone rules the element out.
         d.elements = {{P1, element(ElementKind::Other, BROWSER_PID, ScreenRect{900, 4, 940, 40})}};
       },
       VisibilityVerdict::Shown},
      {"image name letter case is ignored", [](auto& d, auto&) {
         d.images[BROWSER_PID] = "MSEdge.EXE";
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Peek},
      {"msedge-beta.exe is no listed browser", [](auto& d, auto&) {
         d.images[BROWSER_PID] = "msedge-beta.exe";
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Shown},
      {"process that cannot be inspected", [](auto& d, auto&) {
         d.images.erase(BROWSER_PID);
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Shown},
      {"browser 21 px below the monitor top", [](auto& d, auto&) {
         // The probe row is 16 px below the window top, 21 + 16 = 37, so the tab does lie under a
         // probe point. What fails is the window's distance from the monitor top, where 20 is the
         // most allowed.
         d.windows[BROWSER].rect = ScreenRect{0, 21, 1920, 1040};
         d.elements = {{ScreenPoint{882, 37}, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Shown},
      {"browser 20 px below the monitor top", [](auto& d, auto&) {
         d.windows[BROWSER].rect = ScreenRect{0, 20, 1920, 1040};
         d.elements = {{ScreenPoint{882, 36}, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Peek},
      {"browser left of the centre", [](auto& d, auto&) {
         // The window ends at 960, exactly the monitor's centre, and so does not reach past it.
         // The tab at x = 882 is inside the window and would match otherwise.
         d.windows[BROWSER].rect = ScreenRect{0, 0, 960, 1040};
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Shown},
      {"no element lookup", [](auto& d, auto&) {
         d.elements_available = false;
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Shown},
      {"games off: browser tab still peeks", [](auto& d, auto& in) {
         in.hide_in_games = false;
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Peek},
      {"games off: full-screen game is shown", [&](auto& d, auto& in) {
         in.hide_in_games = false;
         d.notification = NotificationState::Busy;
         // Two separate reasons to hide are set up, the notification state and the covering
         // window, and the option has to switch off both.
         game(d, 30, "UnityWndClass", {0, 0, 1920, 1080});
       },
       VisibilityVerdict::Shown},
      {"games off, notch window unknown", [](auto& d, auto& in) {
         in.hide_in_games = false;
         // An unknown notch window stops the peek as well, not just the hiding.
         in.notch_window = 0;
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Shown},
      {"peek off: browser tab is shown", [](auto& d, auto& in) {
         in.browser_peek = false;
         d.elements = {{P0, element(ElementKind::TabItem)}};
       },
       VisibilityVerdict::Shown},
      {"peek off: full-screen game still hides", [&](auto& d, auto& in) {
         in.browser_peek = false;
         game(d, 30, "UnityWndClass", {0, 0, 1920, 1080});
       },
       VisibilityVerdict::Hidden},
  };
  // Every case starts from fresh copies of the desktop and inputs, so no setup can leak into the
  // next one.
  for (const auto& c : cases) {
    auto desktop = browser_desktop();
    auto inputs = inputs_1080p();
    c.setup(desktop, inputs);
    FakeDesktopProbe probe(desktop);
    EXPECT_EQ(compute_visibility_verdict(inputs, probe, OWN_PID), c.expected) << c.name;
  }
}

TEST(VisibilityVerdict, ProbesTheFivePointsInOrderAndStopsAtTheFirstMatch) {
  FakeDesktopProbe none(browser_desktop());
  EXPECT_EQ(compute_visibility_verdict(inputs_1080p(), none, OWN_PID), VisibilityVerdict::Shown);
  EXPECT_EQ(none.probed_points(), (std::vector<ScreenPoint>{P0, P1, P2, P3, P4}));

  auto desktop = browser_desktop();
  // Two points would match, but the search ends at P2 and P3 is never looked up. An element lookup
  // asks another program's window, so the early stop saves real work.
  desktop.elements = {{P2, element(ElementKind::TabItem)}, {P3, element(ElementKind::TabItem)}};
  FakeDesktopProbe probe(desktop);
  EXPECT_EQ(compute_visibility_verdict(inputs_1080p(), probe, OWN_PID), VisibilityVerdict::Peek);
  EXPECT_EQ(probe.probed_points(), (std::vector<ScreenPoint>{P0, P1, P2}));
}

TEST(VisibilityVerdict, ProbePointsFollowMonitorAndWindow) {
  // A second monitor left of the primary one, a browser hanging 8 px above the monitor top (the
  // probe row stays 16 px below the monitor top), an odd centre and half width.
  const ScreenRect monitor{-1281, -10, 0, 1014};
  // The row is 16 px below the lower of the two tops: the monitor's -10 beats the window's -18,
  // which gives 6. The outer points lie half width + 6 from the centre, 221 + 6 = 227, so -640 -
  // 227 = -867; the inner ones lie 115 away.
  const auto points = peek_probe_points(monitor, ScreenRect{-1289, -18, 8, 1000}, 221);
  // cx = -1281 / 2 = -640 (truncated), (221 + 10) / 2 = 115.
  const std::array<ScreenPoint, 5> expected{
      {{-867, 6}, {-755, 6}, {-640, 6}, {-525, 6}, {-413, 6}}};
  EXPECT_EQ(points, expected);
  // Index 2 is the centre point. Here the window top, 5, is below the monitor's -10, so the row is
  // 5 + 16 = 21.
  EXPECT_EQ(peek_probe_points(monitor, ScreenRect{-1281, 5, 0, 1000}, 48)[2], (ScreenPoint{-640, 21}));
}

TEST(VisibilityVerdict, ListedBrowsersOnly) {
  for (const char* name : {"zen.exe", "arc.exe", "opera.exe", "brave.exe", "msedge.exe", "chrome.exe",
                           "vivaldi.exe", "thorium.exe", "firefox.exe", "waterfox.exe", "FIREFOX.EXE"}) {
    EXPECT_TRUE(is_browser_image(name)) << name;
  }
  // Apart from letter case the whole name has to match: a missing extension, a trailing space, an
  // added prefix or a suffix each disqualify it.
  for (const char* name : {"firefox", "chromium.exe", "msedge-beta.exe", "chrome.exe ", "", "xchrome.exe"}) {
    EXPECT_FALSE(is_browser_image(name)) << name;
  }
}

TEST(VisibilityHalfWidth, LargerWidthHalvedUpAndClamped) {
  const float nan = std::nanf("");
  struct Case {
    float content, width;
    uint32_t expected;
  };
  // The larger width wins, is halved with rounding up, and is held within 48 to 220. So 145 gives
  // 72.5 and then 73, 90 gives 45 and then 48, and 2000 gives 220. NaN loses to any number, and
  // two NaNs end at the lower limit.
  const Case cases[] = {
      {144, 0, 72}, {143, 100, 72}, {100, 145, 73}, {90, nan, 48}, {300, nan, 150}, {96, 10, 48},
      {440, 0, 220}, {1000, 2000, 220}, {nan, nan, 48}, {-5, -5, 48},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visibility_half_width(c.content, c.width), c.expected) << c.content << " " << c.width;
  }
}

TEST(VisibilityLink, OptionsOffAnswerShownWithoutTheWorker) {
  VisibilityLink link;
  // Plays the worker's part: publishing computes nothing itself and returns the verdict already
  // stored.
  link.store_verdict(VisibilityVerdict::Peek);
  auto in = inputs_1080p();
  EXPECT_EQ(publish_visibility(link, in), VisibilityVerdict::Peek);
  EXPECT_EQ(link.copy_inputs(), in);

  in.hide_in_games = false;
  in.browser_peek = false;
  // Changed on purpose: the stored copy must keep 72, which shows that this path leaves the width
  // alone.
  in.half_width = 150;
  EXPECT_EQ(publish_visibility(link, in), VisibilityVerdict::Shown);
  // The stored verdict is overwritten too, so the old Peek does not come back when an option is
  // switched on again before the worker's next pass.
  EXPECT_EQ(link.verdict(), VisibilityVerdict::Shown);
  // Only the two options are written; the rest keeps the last full publication.
  auto expected = inputs_1080p();
  expected.hide_in_games = false;
  expected.browser_peek = false;
  EXPECT_EQ(link.copy_inputs(), expected);
}

TEST(VisibilityLink, UnknownVerdictBytesReadAsShown) {
  EXPECT_EQ(verdict_from_byte(0), VisibilityVerdict::Shown);
  EXPECT_EQ(verdict_from_byte(1), VisibilityVerdict::Peek);
  EXPECT_EQ(verdict_from_byte(2), VisibilityVerdict::Hidden);
  // Bytes outside 0 to 2 fall back to Shown, the one answer that cannot make the notch disappear.
  EXPECT_EQ(verdict_from_byte(3), VisibilityVerdict::Shown);
  EXPECT_EQ(verdict_from_byte(255), VisibilityVerdict::Shown);
}

// Lets the worker run one pass at a time. Each pause advances the test clock by its duration and
// then blocks until the test releases the next pass (or the worker is woken to stop).
class SteppedSleeper final : public PassSleeper {
 public:
  explicit SteppedSleeper(TestClock& clock) : clock_(clock) {}

  // `pauses_` and `released_` are running totals, not flags. In the first pause `pauses_` is 1 and
  // `released_` 0, so the worker blocks until release_one() makes them equal; a release that
  // arrives before its pause is still counted. The clock moves before the count is raised, so a
  // test that sees the new count also sees the new time.
  void sleep_for(std::chrono::milliseconds duration) override {
    std::unique_lock lock(mutex_);
    durations_.push_back(duration);
    clock_.advance(duration);
    ++pauses_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return woken_ || released_ >= pauses_; });
  }
  void wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    // Both the worker and the test wait on this one condition variable, each for its own
    // condition, so everyone is woken and tests again.
    cv_.notify_all();
  }

  // Blocks until the worker has finished `passes` passes (and sits in its pause).
  void wait_for_passes(int passes) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pauses_ >= passes; });
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    cv_.notify_all();
  }
  int pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }
  // Hands out a copy, so the caller holds no reference into the vector after the lock is gone.
  std::vector<std::chrono::milliseconds> durations() {
    std::lock_guard lock(mutex_);
    return durations_;
  }

 private:
  // Borrowed, so the clock has to outlive the sleeper; the worker test declares it first for that
  // reason.
  TestClock& clock_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int pauses_ = 0;
  int released_ = 0;
  bool woken_ = false;
  std::vector<std::chrono::milliseconds> durations_;
};

TEST(VisibilityWorker, RecomputesEveryPassAndStopsCleanly) {
  TestClock clock;
  auto link = std::make_shared<VisibilityLink>();
  auto probe_owned = std::make_unique<FakeDesktopProbe>(&clock);
  auto sleeper_owned = std::make_unique<SteppedSleeper>(clock);
  // These references are taken before the owners are moved into the worker. Moving a unique_ptr
  // leaves the object where it is, so they stay valid for as long as the worker keeps it,
  // including the reads after stop().
  FakeDesktopProbe& probe = *probe_owned;
  SteppedSleeper& sleeper = *sleeper_owned;
  auto desktop = browser_desktop();
  desktop.elements = {{P1, element(ElementKind::TabItem)}};
  probe.set(desktop);

  auto worker = VisibilityWorker::start(link, std::move(probe_owned), std::move(sleeper_owned));
  ASSERT_TRUE(worker.has_value());

  // The first pass sees the initial inputs: no notch window yet.
  sleeper.wait_for_passes(1);
  EXPECT_EQ(link->verdict(), VisibilityVerdict::Shown);

  // The worker is still in its first pause, so this returns the verdict of pass 1. The new inputs
  // take effect in pass 2, which finds the tab under P1.
  EXPECT_EQ(publish_visibility(*link, inputs_1080p()), VisibilityVerdict::Shown);
  sleeper.release_one();
  sleeper.wait_for_passes(2);
  EXPECT_EQ(link->verdict(), VisibilityVerdict::Peek);

  desktop.foreground = 30;
  // Process 900 has no image entry, and none is needed: the full-screen test comes first and looks
  // only at the window.
  desktop.windows[30] = {"UnityWndClass", ScreenRect{0, 0, 1920, 1080}, 900};
  probe.set(desktop);
  sleeper.release_one();
  sleeper.wait_for_passes(3);
  EXPECT_EQ(publish_visibility(*link, inputs_1080p()), VisibilityVerdict::Hidden);

  (*worker)->stop();
  EXPECT_EQ(sleeper.pauses(), 3);  // the stop ended the pause, and no pass ran after it
  EXPECT_EQ(probe.passes(), 3);    // each pass took in the desktop's news first
  EXPECT_EQ(sleeper.durations(), std::vector<std::chrono::milliseconds>(3, VISIBILITY_PASS_PAUSE));
  // Pass 2 asked for the foreground window twice (screen owner, then the browser peek), pass 3
  // once, one pause later on the worker's clock.
  const auto times = probe.foreground_queried_at();
  // Three queries over three passes: pass 1 made none, because without a notch window the verdict
  // is settled before the foreground matters.
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[1], times[0]);
  EXPECT_EQ(times[2] - times[0], VISIBILITY_PASS_PAUSE);
  EXPECT_EQ(probe.foreground_queried_on(), "quartzNook visibility");
  (*worker)->stop();  // a second stop is harmless
}

TEST(VisibilityWorker, StopBeforeTheFirstPauseEndsAtOnce) {
  auto link = std::make_shared<VisibilityLink>();
  // The stop is requested before the loop starts, and the loop runs on the test's own thread. If
  // it looked for a stop only after pausing, it would hang here, since nobody releases the
  // sleeper.
  link->request_stop();
  FakeDesktopProbe probe(browser_desktop());
  TestClock clock;
  SteppedSleeper sleeper(clock);
  run_visibility_worker(*link, probe, sleeper);
  EXPECT_EQ(sleeper.pauses(), 0);
  EXPECT_EQ(link->verdict(), VisibilityVerdict::Shown);
}

// A stop that comes while the worker is between its stop test and its pause must not be lost:
// the wake latches. If it did not, this test would block for two hours and fail on its time-out.
TEST(SteadyPassSleeper, WakeEndsThisAndEveryLaterPause) {
  SteadyPassSleeper sleeper;
  sleeper.wake();
  // The second pause shows that the first one did not use up the wake.
  sleeper.sleep_for(std::chrono::hours(1));
  sleeper.sleep_for(std::chrono::hours(1));
}

}  // namespace
}  // namespace qn::notch
