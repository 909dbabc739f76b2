/*
 * Runs settings_update frame by frame against fakes for the shell, clock, power, autostart and
 * prayer services, then checks the navigation functions on their own. In a frame the panels edit a
 * working copy of the configuration, and what they change goes into the shared record and is
 * saved; the app object keeps the tab and sub-page between frames. The tests set up a fake, run
 * frames and read the recorded calls and saves, clearing the shell's calls first where earlier
 * frames would add to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "fakes.h"
#include "settings/settings_app.h"
#include "support/lock_probe.h"

namespace qn::settings {
namespace {

using testing::FakeShell;
using testing::Harness;
using Calls = std::vector<std::string>;

// Members are initialised in the order of declaration and app is built from h, so h has to stay
// above it. Init has therefore already read the autostart fake before a test can change it.
struct Frame {
  Harness h;
  FakeShell shell;
  std::atomic<bool> show{false};
  SettingsApp app = init_settings_app(h.config, h.services());
  int panels_runs = 0;
  app::PowerReading seen_power{};

  // One frame whose panels apply `edit` to the working copy.
  void run(const std::function<void(app::AppConfig&)>& edit = {}) {
    // Both records change only when the panels are called, so a frame that ends early leaves them
    // as they were.
    settings_update(app, shell, show, [&](SettingsApp&, app::AppConfig& working, const app::PowerReading& power) {
      ++panels_runs;
      seen_power = power;
      if (edit) edit(working);
    });
  }
};

TEST(SettingsCreation, ReadsTheAutostartEntryWithoutSaving) {
  for (bool present : {true, false}) {
    Harness h;
    h.autostart->enabled = present;
    // The file says the opposite; the entry wins.
    h.config->write([&](app::AppConfig& c) { c.launch_on_startup = !present; });
    SettingsApp app = init_settings_app(h.config, h.services());
    EXPECT_EQ(h.config->read().launch_on_startup, present);
    EXPECT_TRUE(h.saved.empty());
    EXPECT_EQ(app.tab, SettingsTab::General);
    EXPECT_EQ(app.feature_page, FeaturePage::Grid);
    EXPECT_TRUE(app.corners_pending);
    EXPECT_EQ(h.prayer_starts, 1);
    EXPECT_EQ(app.prayer, h.prayer);
  }
}

TEST(SettingsUpdate, FirstFramePollsAtOnceThenEveryTenSeconds) {
  Frame f;
  f.run();
  EXPECT_EQ(f.h.power->battery_queries, 1);
  EXPECT_EQ(f.h.power->bluetooth_queries, 1);
  EXPECT_EQ(f.seen_power, (app::PowerReading{true, 64, 0, 37}));
  // Nine seconds fall short of the interval, so the panels get the reading kept from the first
  // poll. One more second makes exactly ten, which already counts as due.
  f.h.clock.advance(std::chrono::seconds(9));
  f.run();
  EXPECT_EQ(f.h.power->battery_queries, 1);
  EXPECT_EQ(f.seen_power, (app::PowerReading{true, 64, 0, 37}));
  f.h.clock.advance(std::chrono::seconds(1));
  f.run();
  EXPECT_EQ(f.h.power->battery_queries, 2);
}

TEST(SettingsUpdate, CornersAreAskedForOnceOnly) {
  Frame f;
  f.run();
  f.run();
  EXPECT_EQ(std::count(f.shell.calls.begin(), f.shell.calls.end(), "corners"), 1);
  EXPECT_FALSE(f.app.corners_pending);
}

TEST(SettingsUpdate, ShowRequestShowsRestoresAndFocusesInThatOrder) {
  Frame f;
  f.run();
  f.shell.calls.clear();
  f.show = true;
  f.run();
  EXPECT_EQ(f.shell.calls, (Calls{"show", "unminimize", "focus"}));
  EXPECT_FALSE(f.show.load());
  f.shell.calls.clear();
  f.run();
  EXPECT_TRUE(f.shell.calls.empty());
}

TEST(SettingsUpdate, CloseRequestOnlyHidesAndEndsTheFrame) {
  Frame f;
  f.run();
  f.app.tab = SettingsTab::Parley;
  f.shell.calls.clear();
  f.shell.close_requests = 1;
  // Thirty seconds make a power poll due, so an unchanged query count shows that the close request
  // ends the frame before polling. The panels are not reached either: panels_runs stays at 1 from
  // the first frame and the width edit is never applied.
  f.h.clock.advance(std::chrono::seconds(30));
  const int polls = f.h.power->battery_queries;
  f.run([](app::AppConfig& c) { c.width = 200; });
  EXPECT_EQ(f.shell.calls, (Calls{"cancel-close", "hide"}));
  EXPECT_EQ(f.h.power->battery_queries, polls);
  EXPECT_EQ(f.panels_runs, 1);
  EXPECT_TRUE(f.h.saved.empty());

  // Brought back later on the entry it showed before.
  f.shell.calls.clear();
  f.show = true;
  f.run();
  EXPECT_EQ(f.shell.calls, (Calls{"show", "unminimize", "focus"}));
  EXPECT_EQ(f.app.tab, SettingsTab::Parley);
}

TEST(SettingsUpdate, OneSavePerChangedFrameAndNoneOtherwise) {
  Frame f;
  f.run();
  f.run([](app::AppConfig& c) { c.hover_delay_ms = 400; });
  ASSERT_EQ(f.h.saved.size(), 1u);
  EXPECT_EQ(f.h.saved[0].hover_delay_ms, 400u);
  EXPECT_EQ(f.h.config->read().hover_delay_ms, 400u);
  f.run();
  f.run([](app::AppConfig& c) { c.hover_delay_ms = 400; });  // the same value again: no edit
  EXPECT_EQ(f.h.saved.size(), 1u);
}

// The file is written (with its flushes) after the shared record's write lock is let go, so the
// overlay's copy of the configuration never waits for the disk.
TEST(SettingsUpdate, TheSaveWritesTheFileWithTheWriteLockReleased) {
  Frame f;
  int writes = 0;
  bool free_while_writing = false;
  f.h.on_save_write = [&] {
    ++writes;
    free_while_writing = test::readable_elsewhere(f.h.config);
  };
  f.run([](app::AppConfig& c) { c.width = 190; });
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(free_while_writing);
  ASSERT_EQ(f.h.saved.size(), 1u);  // prepared once, from the record as set under the lock
  EXPECT_EQ(f.h.saved[0].width, 190.0f);
}

TEST(SettingsUpdate, ATrayToggleBetweenFramesShowsWithoutASecondSave) {
  Frame f;
  f.run();
  // The next frame's working copy has to start from the shared record to show this. A change that
  // was already in the record is not an edit by the panels, so nothing is saved.
  f.h.config->write([](app::AppConfig& c) { c.clock_24h = false; });
  bool seen = true;
  f.run([&](app::AppConfig& c) { seen = c.clock_24h; });
  EXPECT_FALSE(seen);
  EXPECT_TRUE(f.h.saved.empty());
}

TEST(SettingsUpdate, ATrayToggleDuringAFrameSurvivesTheWindowsSave) {
  Frame f;
  f.run();
  // The working copy was taken before the toggle and still holds the old clock_24h. Storing it
  // whole would undo the toggle, so only the changed width may reach the record. The nested write
  // runs on this same thread, so the record's lock must not be held while the panels draw.
  f.run([&](app::AppConfig& c) {
    c.width = 180;
    // The overlay thread takes the tray's toggle while the panels are still drawing.
    f.h.config->write([](app::AppConfig& shared) { shared.clock_24h = false; });
  });
  const app::AppConfig shared = f.h.config->read();
  EXPECT_EQ(shared.width, 180.0f);
  EXPECT_FALSE(shared.clock_24h);
  ASSERT_EQ(f.h.saved.size(), 1u);
  EXPECT_EQ(f.h.saved[0].width, 180.0f);
  EXPECT_FALSE(f.h.saved[0].clock_24h);
}

TEST(SettingsUpdate, AutostartSwitchWritesOrRemovesTheEntryAndSaves) {
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    const char* name;
    bool from;
    bool to;
    // With nullopt there is no path to put into an entry, so none is written, but the switch is
    // still saved as on.
    std::optional<std::filesystem::path> exe;
    bool fail;
    Paths written;
    int removed;
  };
  const Case cases[] = {
      {"on", false, true, "/opt/quartz nook/quartznook", false, {"/opt/quartz nook/quartznook"}, 0},
      {"off", true, false, "/opt/quartz nook/quartznook", false, {}, 1},
      {"on without a program path", false, true, std::nullopt, false, {}, 0},
      // The entry cannot be written: the switch is still saved.
      {"on, write fails", false, true, "/opt/quartz nook/quartznook", true, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    f.h.exe = c.exe;
    f.h.autostart->enabled = c.from;
    f.h.autostart->fail = c.fail;
    // Init copies the entry's state into launch_on_startup, so the app is built again once the
    // fake holds the starting state. Otherwise the edit below might not be a change at all.
    f.app = init_settings_app(f.h.config, f.h.services());
    f.run();
    f.run([&](app::AppConfig& w) { w.launch_on_startup = c.to; });
    EXPECT_EQ(f.h.autostart->written, c.written);
    EXPECT_EQ(f.h.autostart->removed, c.removed);
    ASSERT_EQ(f.h.saved.size(), 1u);
    EXPECT_EQ(f.h.saved[0].launch_on_startup, c.to);
  }
}

TEST(SettingsUpdate, ResetToDefaultsRemovesTheAutostartEntry) {
  Frame f;
  f.h.autostart->enabled = true;
  f.app = init_settings_app(f.h.config, f.h.services());
  // The whole copy is replaced and no switch is pressed. The entry goes because launch_on_startup
  // falls from the true read at init to the default false, so removal depends on the values and
  // not on which control changed them.
  f.run([](app::AppConfig& c) { c = app::AppConfig::defaults(); });
  EXPECT_EQ(f.h.autostart->removed, 1);
  ASSERT_EQ(f.h.saved.size(), 1u);
  EXPECT_FALSE(f.h.saved[0].launch_on_startup);
}

TEST(SettingsUpdate, NoEntryIsTouchedWhileTheSwitchStays) {
  Frame f;
  f.h.autostart->enabled = true;
  f.app = init_settings_app(f.h.config, f.h.services());
  f.run([](app::AppConfig& c) { c.show_date = true; });
  EXPECT_TRUE(f.h.autostart->written.empty());
  EXPECT_EQ(f.h.autostart->removed, 0);
  EXPECT_EQ(f.h.saved.size(), 1u);
}

TEST(SettingsUpdate, PrayerSubPageRequestsTodaysScheduleBeforeItIsDrawn) {
  using testing::PrayerCall;
  Frame f;
  f.run();
  f.app.tab = SettingsTab::Features;
  f.run();
  EXPECT_TRUE(f.h.prayer->calls.empty());  // the grid, not the sub-page

  f.app.feature_page = FeaturePage::PrayerSchedule;
  // One second before midnight, so the later one-second step changes the date. The three frames
  // ask for 20 March in Jakarta, 20 March in Bandung and 21 March in Bandung.
  f.h.clock.set_local_time(2026, 3, 20, 23, 59, 59);
  f.run([](app::AppConfig& c) {
    c.prayer_auto_location = false;
    c.prayer_city = "Bandung";
  });
  // The request comes before the page edits the copy; the edit shows in the next frame's request.
  f.run();
  f.h.clock.advance(std::chrono::seconds(1));
  f.run();
  EXPECT_EQ(f.h.prayer->calls, (std::vector<PrayerCall>{
                                   {{2026, 3, 20}, true, "Jakarta", "Indonesia", 20},
                                   {{2026, 3, 20}, false, "Bandung", "Indonesia", 20},
                                   {{2026, 3, 21}, false, "Bandung", "Indonesia", 20},
                               }));

  f.app.tab = SettingsTab::General;
  f.run();
  EXPECT_EQ(f.h.prayer->calls.size(), 3u);
}

TEST(Navigation, ChoosingEntries) {
  struct Case {
    SettingsTab tab;
    FeaturePage page;
    SettingsTab chosen;
    FeaturePage page_after;
  };
  const Case cases[] = {
      // Fitur again from a sub-page returns to the grid.
      {SettingsTab::Features, FeaturePage::LyricsMedia, SettingsTab::Features, FeaturePage::Grid},
      // Fitur from another entry reopens the sub-page that was open.
      {SettingsTab::General, FeaturePage::LyricsMedia, SettingsTab::Features, FeaturePage::LyricsMedia},
      // Tentang and the others leave the sub-page alone.
      {SettingsTab::Features, FeaturePage::Cubby, SettingsTab::About, FeaturePage::Cubby},
      {SettingsTab::Features, FeaturePage::Cubby, SettingsTab::General, FeaturePage::Cubby},
  };
  for (const auto& c : cases) {
    SettingsTab tab = c.tab;
    FeaturePage page = c.page;
    // Tab and page are both changed in place. The page returns to Grid only if Features was
    // already the tab, so the old tab must be compared before it is overwritten.
    choose_entry(tab, page, c.chosen);
    EXPECT_EQ(tab, c.chosen);
    EXPECT_EQ(page, c.page_after);
  }
}

TEST(Navigation, WindowButtons) {
  struct Case {
    WindowButton button;
    // What the shell reports about the window. Only a definite true makes the button restore;
    // nullopt is treated like false.
    std::optional<bool> maximized;
    Calls calls;
  };
  const Case cases[] = {
      {WindowButton::Close, std::nullopt, {"hide"}},
      {WindowButton::Minimize, std::nullopt, {"minimize"}},
      {WindowButton::Maximize, std::nullopt, {"maximize"}},
      {WindowButton::Maximize, false, {"maximize"}},
      {WindowButton::Maximize, true, {"restore"}},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    shell.reported_maximized = c.maximized;
    press_window_button(shell, c.button);
    EXPECT_EQ(shell.calls, c.calls);
  }
}

TEST(Navigation, PageColumnWidth) {
  // At the minimum window width: 660 − 172 − 18 − 12 = 458 available.
  EXPECT_EQ(page_column_width(458.0f), 438.0f);
  // 300 less 20 would give 280, so the lower limit of 320 applies, even though that is wider than
  // the space available.
  EXPECT_EQ(page_column_width(300.0f), 320.0f);
}

TEST(Navigation, HeadersFollowTheEntryAndSubPage) {
  // About has no header whatever the sub-page, so callers must check the result before using it.
  // The sub-page counts only under Features: with Pages chosen, a remembered Cubby does not show.
  EXPECT_FALSE(page_header_text(SettingsTab::About, FeaturePage::Cubby).has_value());
  EXPECT_STREQ(page_header_text(SettingsTab::Features, FeaturePage::Grid)->title, "Fitur");
  EXPECT_STREQ(page_header_text(SettingsTab::Features, FeaturePage::Cubby)->title, "Cubby · LocalSend");
  EXPECT_STREQ(page_header_text(SettingsTab::Pages, FeaturePage::Cubby)->title, "Pages");
}

}  // namespace
}  // namespace qn::settings
