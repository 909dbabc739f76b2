#include "app/entry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/tray.h"
#include "base/thread.h"
#include "platform/fake/fake_instance_lock.h"
#include "platform/fake/fake_message_windows.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/message_windows.h"
#include "support/captured_stream.h"
#include "support/deadline.h"
#include "support/temp_dir.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;
using platform::InstanceRole;
using Calls = std::vector<std::string>;
using test::read_all;

// Puts the lock into the same record as every other step, so the order can be checked.
class RecordingLock final : public platform::InstanceLock {
 public:
  RecordingLock(Calls& calls, InstanceRole role) : calls_(calls), role_(role) {}
  InstanceRole acquire(std::string_view name) override {
    calls_.push_back("lock " + std::string(name));
    return role_;
  }

 private:
  Calls& calls_;
  InstanceRole role_;
};

// A start-up whose every step is scripted. `calls` is written by the thread that runs run_entry and
// read by the test only after it has returned.
struct Startup {
  explicit Startup(InstanceRole role = InstanceRole::First) : lock(calls, role) {}

  Calls calls;
  RecordingLock lock;
  platform::FakeMessageWindows windows;
  OnceCell<SettingsRequestSender> sender_cell;

  bool overlay_starts = true;
  bool has_overlay = true;
  std::function<void()> inside_overlay_start;  // runs on run_entry's thread, as the overlay's first act
  SharedConfig overlay_config;
  SharedConfig settings_config;
  std::atomic<bool> settings_ran{false};

  EntryDeps deps() {
    EntryDeps d{
        .instance_lock = lock,
        .message_windows = windows,
        .sleep = [this](std::chrono::milliseconds ms) { calls.push_back("sleep " + std::to_string(ms.count())); },
        .load_config =
            [this] {
              calls.push_back("load");
              AppConfig c;
              c.clock_24h = false;  // not the default, so the shared record can be told from a fresh one
              return c;
            },
        .start_update_check = [this] { calls.push_back("update"); },
        .start_overlay = nullptr,
        .run_settings_window =
            [this](SharedConfig c) {
              calls.push_back("settings");
              settings_config = std::move(c);
              settings_ran = true;
            },
        .settings_request_sender = sender_cell,
    };
    if (has_overlay) {
      d.start_overlay = [this](SharedConfig c) {
        calls.push_back(sender_cell.get() ? "overlay (sender published)" : "overlay (no sender)");
        overlay_config = std::move(c);
        if (inside_overlay_start) inside_overlay_start();
        return overlay_starts;
      };
    }
    return d;
  }

  int run(const std::vector<std::string>& args) {
    EntryDeps d = deps();
    return run_entry(d, args);
  }

  // What request_show_settings does from the tray, on this start-up's cells.
  std::atomic<bool> show_requested{false};
  OnceCell<std::shared_ptr<SettingsContext>> no_context;
  void request_settings() { request_show_settings(show_requested, no_context, sender_cell); }
};

const std::vector<std::string> NORMAL = {"/usr/bin/quartznook"};
const std::vector<std::string> SILENT = {"/usr/bin/quartznook", "--silent"};

TEST(SilentSwitch, OnlyTheExactArgumentCountsWhereverItStands) {
  struct Case {
    std::vector<std::string> args;
    bool silent;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"quartznook"}, false},
      {{"quartznook", "--silent"}, true},
      {{"--silent"}, true},  // the program path is scanned too
      {{"quartznook", "--other", "--silent", "--silent"}, true},
      {{"quartznook", "--SILENT"}, false},
      {{"quartznook", "/silent"}, false},
      {{"quartznook", "-silent"}, false},
      {{"quartznook", "--silent "}, false},
      {{"quartznook", "--silent=1"}, false},
      {{"quartznook", std::string("--silent\0", 9)}, false},
      {{"quartznook", "\xff\xfe", "x"}, false},  // bytes that are not text never match
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_silent_start(c.args), c.silent) << ::testing::PrintToString(c.args);
  }
}

TEST(Entry, FirstStartRunsEveryStepInOrderOnOneSharedRecord) {
  Startup s;
  EXPECT_EQ(s.run(NORMAL), 0);
  EXPECT_EQ(s.calls, (Calls{"lock QuartzNook.SingleInstance", "load", "update", "overlay (sender published)",
                            "settings"}));
  ASSERT_NE(s.overlay_config, nullptr);
  EXPECT_EQ(s.overlay_config, s.settings_config);
  EXPECT_FALSE(s.overlay_config->read().clock_24h);  // the loaded record, not the defaults

  // The published sender reaches the channel that start-up created: it still has a live receiver
  // while run_entry runs, and none once it has returned.
  ASSERT_NE(s.sender_cell.get(), nullptr);
  EXPECT_EQ(s.sender_cell.get()->offer(Unit{}), OfferResult::Disconnected);
}

TEST(Entry, AStartHandedNoLoaderSharesTheDefaults) {
  // No loader means no configuration file: the start never reads one of its own finding.
  Startup s;
  EntryDeps d = s.deps();
  d.load_config = nullptr;
  EXPECT_EQ(run_entry(d, NORMAL), 0);
  ASSERT_NE(s.overlay_config, nullptr);
  EXPECT_EQ(s.overlay_config->read(), AppConfig::defaults());
}

TEST(Entry, SecondStartPostsOnceWhenTheWindowTurnsUpAndNeverReadsTheConfiguration) {
  for (int misses : {0, 1, 9}) {
    Startup s(InstanceRole::AlreadyRunning);
    s.windows.existing = {"QuartzNookTray"};
    s.windows.misses_before_found = misses;
    EXPECT_EQ(s.run(NORMAL), 0);

    Calls expected = {"lock QuartzNook.SingleInstance"};
    expected.insert(expected.end(), misses, "sleep 50");
    EXPECT_EQ(s.calls, expected) << misses << " misses";
    EXPECT_EQ(s.windows.find_calls, misses + 1);
    EXPECT_EQ(s.windows.posted, (std::vector<platform::FakeMessageWindows::Posted>{
                                    {"QuartzNookTray", {SHOW_SETTINGS_MESSAGE, 0, 0}}}));
    EXPECT_EQ(s.sender_cell.get(), nullptr);
  }
}

TEST(Entry, SecondStartGivesUpQuietlyAfterTenMisses) {
  // The window would be there at an eleventh look; there is none.
  Startup s(InstanceRole::AlreadyRunning);
  s.windows.existing = {"QuartzNookTray"};
  s.windows.misses_before_found = 10;
  EXPECT_EQ(s.run(SILENT), 0);
  Calls expected = {"lock QuartzNook.SingleInstance"};
  expected.insert(expected.end(), 10, "sleep 50");
  EXPECT_EQ(s.calls, expected);
  EXPECT_EQ(s.windows.find_calls, 10);
  EXPECT_TRUE(s.windows.posted.empty());
}

TEST(Entry, SecondStartWhosePostFailsStillEndsWithoutTouchingAnything) {
  Startup s(InstanceRole::AlreadyRunning);
  s.windows.existing = {"QuartzNookTray"};
  s.windows.fail_post = true;
  EXPECT_EQ(s.run(NORMAL), 0);
  EXPECT_EQ(s.calls, (Calls{"lock QuartzNook.SingleInstance"}));
}

TEST(Entry, SilentStartWaitsForTheFirstRequest) {
  Startup s;
  std::promise<void> overlay_started;
  s.inside_overlay_start = [&] { overlay_started.set_value(); };
  std::atomic<bool> requested{false};
  bool requested_before_window = false;
  EntryDeps d = s.deps();
  auto run_window = d.run_settings_window;
  d.run_settings_window = [&](SharedConfig c) {
    requested_before_window = requested.load();
    run_window(std::move(c));
  };

  std::thread main_thread([&] { run_entry(d, SILENT); });
  overlay_started.get_future().wait();
  EXPECT_FALSE(s.settings_ran.load());
  requested = true;
  s.request_settings();
  main_thread.join();

  EXPECT_TRUE(s.settings_ran.load());
  EXPECT_TRUE(requested_before_window);
  EXPECT_EQ(s.calls.back(), "settings");
}

TEST(Entry, SilentStartTakesARequestMadeWhileTheOverlayStarts) {
  // The overlay asks for the window at once when it cannot make the tray icon.
  Startup s;
  s.inside_overlay_start = [&] { s.request_settings(); };
  EXPECT_EQ(s.run(SILENT), 0);
  EXPECT_TRUE(s.settings_ran.load());
}

TEST(Entry, SilentStartWithoutAnOverlayRunsTheSettingsWindow) {
  for (bool has_overlay : {true, false}) {
    Startup s;
    s.has_overlay = has_overlay;
    s.overlay_starts = false;
    EXPECT_EQ(s.run(SILENT), 0);
    EXPECT_TRUE(s.settings_ran.load()) << "has_overlay=" << has_overlay;
  }
}

TEST(Entry, SilentStartEndsWhenNoSenderIsLeft) {
  // A sender published earlier keeps its place, so the new channel has none and nobody can ask.
  Startup s;
  {
    auto [earlier, gone] = bounded_channel<Unit>(1);
    ASSERT_TRUE(s.sender_cell.set(earlier));
  }
  EXPECT_EQ(s.run(SILENT), 0);
  EXPECT_FALSE(s.settings_ran.load());
  EXPECT_EQ(s.calls.back(), "overlay (sender published)");
}

TEST(Entry, SwitchInOtherSpellingsOpensTheWindowAtOnce) {
  // With no sender left a start taken for silent would end without the window instead of hanging.
  Startup s;
  {
    auto [earlier, gone] = bounded_channel<Unit>(1);
    ASSERT_TRUE(s.sender_cell.set(earlier));
  }
  EXPECT_EQ(s.run({"/usr/bin/quartznook", "--SILENT", "/silent"}), 0);
  EXPECT_TRUE(s.settings_ran.load());
}

TEST(Entry, OverlayThreadCarriesItsNameAndTheSharedRecord) {
  auto config = make_shared_record<AppConfig>();
  std::promise<std::pair<std::string, SharedConfig>> seen;
  ASSERT_TRUE(spawn_overlay_thread(
      [&](SharedConfig c) { seen.set_value({current_thread_name(), std::move(c)}); }, config));
  auto [name, got] = seen.get_future().get();
  EXPECT_EQ(name, "quartzNook overlay");
  EXPECT_EQ(got, config);
}

// The names the start-up uses must be ones the Linux backends accept, or a second start would never
// find the first: one start-up against another, through the real lock and window sockets. Also
// where the runtime folder was made first by someone else (no XDG_RUNTIME_DIR, a folder under the
// shared temporary folder open to all): the second start must still see the first and hand over,
// not run a second instance.
TEST(Entry, SecondStartReachesTheFirstThroughTheLinuxBackends) {
  for (bool squatted : {false, true}) {
    SCOPED_TRACE(squatted ? "runtime folder made by someone else" : "runtime folder");
    test::TempDir runtime;
    test::FakeEnv env;
    if (squatted) {
      env.vars["TMPDIR"] = runtime.path().string();
      const auto dir = runtime.path() / ("quartzNook-" + std::to_string(::geteuid()));
      std::filesystem::create_directory(dir);
      std::filesystem::permissions(dir, std::filesystem::perms::all);
    } else {
      env.vars["XDG_RUNTIME_DIR"] = runtime.path().string();
    }

    platform::LinuxInstanceLock first_lock(env.lookup());
    ASSERT_EQ(first_lock.acquire(INSTANCE_LOCK_NAME), InstanceRole::First);
    platform::LinuxMessageWindows first_windows(env.lookup(), ::geteuid());
    std::atomic<bool> quit{false}, toggle{false}, shown{true}, show{false};
    OnceCell<std::shared_ptr<SettingsContext>> context;
    OnceCell<SettingsRequestSender> sender;
    TrayGlobals globals{quit, toggle, shown, show, context, sender};
    auto host = start_tray(first_windows, nullptr, globals);  // no icon: asks for the window once
    ASSERT_TRUE(host->has_window());
    show = false;

    platform::LinuxInstanceLock second_lock(env.lookup());
    platform::LinuxMessageWindows second_windows(env.lookup(), ::geteuid());
    int loads = 0;
    EntryDeps second{.instance_lock = second_lock,
                     .message_windows = second_windows,
                     .sleep = [](std::chrono::milliseconds) {},
                     .load_config =
                         [&] {
                           ++loads;
                           return AppConfig{};
                         }};
    EXPECT_EQ(run_entry(second, NORMAL), 0);
    EXPECT_EQ(loads, 0);

    pollfd p{host->fds()[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(test::scaled(std::chrono::seconds(5)).count())), 1);  // the limit only keeps a broken build from hanging
    host->pump();
    EXPECT_TRUE(show.load());
  }
}

// Two lines a start may write before it ends at once with exit code 1: no instance lock to be had,
// and no display. Neither reads the configuration or starts anything.
TEST(Entry, AStartThatCannotGoOnSaysWhyInOneLineAndEndsWithOne) {
  {
    Startup s(InstanceRole::Unavailable);
    std::FILE* err = std::tmpfile();
    EntryDeps d = s.deps();
    d.err = err;
    EXPECT_EQ(run_entry(d, NORMAL), 1);
    EXPECT_EQ(s.calls, (Calls{"lock QuartzNook.SingleInstance"}));
    EXPECT_EQ(read_all(err), std::string(LOCK_UNAVAILABLE_LINE) + "\n");
    std::fclose(err);
  }
  for (const auto& args : {NORMAL, SILENT}) {
    Startup s;
    std::FILE* err = std::tmpfile();
    EntryDeps d = s.deps();
    d.err = err;
    d.check_display = [&]() -> std::expected<void, std::string> {
      s.calls.push_back("display");
      return std::unexpected("DISPLAY is not set");
    };
    EXPECT_EQ(run_entry(d, args), 1);
    EXPECT_EQ(s.calls, (Calls{"lock QuartzNook.SingleInstance", "display"}));
    EXPECT_EQ(read_all(err), "[quartzNook] cannot open the X display: DISPLAY is not set\n");
    std::fclose(err);
  }
  // A second start needs no display to hand over, and is not asked about one.
  Startup s(InstanceRole::AlreadyRunning);
  s.windows.existing = {"QuartzNookTray"};
  EntryDeps d = s.deps();
  d.check_display = [&]() -> std::expected<void, std::string> { return std::unexpected("none"); };
  EXPECT_EQ(run_entry(d, NORMAL), 0);
  EXPECT_EQ(s.windows.posted.size(), 1u);
}

}  // namespace
}  // namespace qn::app
