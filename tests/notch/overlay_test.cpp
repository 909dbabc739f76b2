// The overlay thread's set-up and frame loop on fakes and a test clock: frame spacing, the battery
// saver reading, the 24-hour toggle with its save and re-copy, the quit order, the two set-up
// failures and the workers the set-up starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config_file.h"
#include "app/flags.h"
#include "app/wheel_hook.h"
#include "assistant/chat.h"
#include "clock/holiday_service.h"
#include "clock/prayer_service.h"
#include "gfx/recording_canvas.h"
#include "media/smart_lyrics_sync.h"
#include "notch/overlay.h"
#include "notch/pages/chat_page.h"
#include "notch/pages/shelf_page.h"
#include "notch/paint_fixture.h"
#include "platform/atomic_file.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_drag_drop.h"
#include "platform/fake/fake_known_folders.h"
#include "platform/fake/fake_message_windows.h"
#include "platform/fake/fake_power_source.h"
#include "platform/fake/fake_tray.h"
#include "platform/fake/fake_window_system.h"
#include "shelf/lan_shelf.h"
#include "support/captured_stream.h"
#include "support/desktop.h"
#include "support/lock_probe.h"
#include "support/temp_dir.h"

namespace qn::notch {
namespace {

// Lets a stuck service go after 10 s (scaled), so that a test that would wait on it fails instead of
// hanging. done() ends the watch and says whether it had to step in.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> release)
      : thread_([this, release = std::move(release), done = finished_.get_future()] {
          if (done.wait_for(test::scaled(std::chrono::seconds(10))) != std::future_status::ready) {
            fired_ = true;
            release();
          }
        }) {}
  ~Watchdog() { done(); }
  bool done() {
    if (thread_.joinable()) {
      finished_.set_value();
      thread_.join();
    }
    return fired_.load();
  }

 private:
  std::promise<void> finished_;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

using std::chrono::milliseconds;
using test::read_all;
using std::chrono::seconds;

// A tray that writes what happens to it into the test's log.
class LoggingTray final : public platform::Tray {
 public:
  explicit LoggingTray(std::function<void(std::string)> log) : log_(std::move(log)) {}
  int fd() const override { return -1; }
  std::vector<platform::TrayEvent> drain() override { return {}; }
  void set_menu(std::vector<platform::TrayMenuEntry>) override {}
  bool show_menu() override { return false; }
  void add_icon() override {}
  void remove_icon() override { log_("tray removed"); }
  bool has_host() const override { return true; }

 private:
  std::function<void(std::string)> log_;
};

// Power services that hang (a D-Bus daemon that never answers): every battery-saver and Bluetooth
// call blocks until the test lets them go.
class HungPowerSource final : public platform::PowerSource {
 public:
  std::optional<platform::SystemBattery> system_battery() override { return platform::SystemBattery{.percent = 40}; }
  bool battery_saver_on() override {
    hang();
    return true;
  }
  std::vector<platform::BluetoothBattery> bluetooth_batteries() override {
    hang();
    return {{"Headset", 80}};
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  int calls_entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  void hang() {
    std::unique_lock lock(mutex_);
    ++entered_;
    cv_.wait(lock, [&] { return released_; });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  int entered_ = 0;
};

// A desktop whose every query blocks until the test lets it go: an X call that never returns.
class StuckProbe final : public platform::DesktopProbe {
 public:
  void begin_pass() override {}
  std::optional<platform::NotificationState> notification_state() override { return stick(), std::nullopt; }
  platform::WindowId foreground_window() override { return stick(), 0; }
  std::optional<std::string> window_class(platform::WindowId) override { return stick(), std::nullopt; }
  std::optional<platform::ScreenRect> window_rect(platform::WindowId) override { return stick(), std::nullopt; }
  bool maximized_not_full_screen(platform::WindowId) override { return stick(), false; }
  uint32_t window_process_id(platform::WindowId) override { return stick(), 0; }
  std::optional<std::string> process_image_name(uint32_t) override { return stick(), std::nullopt; }
  bool can_probe_elements() override { return stick(), false; }
  std::optional<platform::ScreenElement> element_at(platform::ScreenPoint) override { return stick(), std::nullopt; }
  uint32_t own_process_id() override { return 1; }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // Waits (at most `limit`) until a query is stuck.
  bool wait_until_stuck(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, test::scaled(limit), [&] { return stuck_; });
  }

 private:
  void stick() {
    std::unique_lock lock(mutex_);
    stuck_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stuck_ = false;
  bool released_ = false;
};

// Passes without a pause, so the worker reaches its stuck query at once.
class NoPause final : public PassSleeper {
 public:
  void sleep_for(std::chrono::milliseconds) override { std::this_thread::yield(); }
  void wake() override {}
};

class OverlayLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::QUIT_REQUESTED = false;
    app::TOGGLE_24H_REQUESTED = false;
    app::CLOCK_24H_SHOWN = true;
    app::SHOW_SETTINGS_REQUESTED = false;
    app::clear_wheel_hook();
    folders.roaming = dir.path();
  }
  void TearDown() override { std::fclose(err); }

  void log(std::string line) { events.push_back(std::move(line)); }

  // Fakes behind every dependency; `tray` says which icon the set-up gets.
  OverlayDeps deps(bool logging_tray = false) {
    OverlayDeps d;
    d.clock = clock;
    d.message_windows = std::make_unique<platform::FakeMessageWindows>();
    if (logging_tray) {
      d.make_tray = [this](const platform::TrayIconSpec&) -> std::expected<std::unique_ptr<platform::Tray>, platform::TrayFailure> {
        return std::make_unique<LoggingTray>([this](std::string s) {
          // The notch window goes before the tray.
          if (windows != nullptr && windows->window && windows->window->exists) s += " before the window";
          log(std::move(s));
        });
      };
    } else {
      d.make_tray = [this](const platform::TrayIconSpec&) -> std::expected<std::unique_ptr<platform::Tray>, platform::TrayFailure> {
        auto t = std::make_unique<platform::FakeTray>();
        fake_tray = t.get();
        return t;
      };
    }
    d.make_window_system = [this]() -> std::expected<std::unique_ptr<platform::WindowSystem>, platform::WindowFailure> {
      auto w = std::make_unique<platform::FakeWindowSystem>(clock.get());
      w->fail_create = fail_create;
      w->pointer_state = platform::PointerState{{960, 600}, false, false};
      windows = w.get();
      return w;
    };
    d.canvas_factory = std::make_shared<gfx::RecordingCanvasFactory>();
    d.make_text_context = [] { return testing::shared_text(); };
    auto p = std::make_unique<platform::FakePowerSource>();
    power = p.get();
    d.power = std::move(p);
    // Answers in the turn that asks, so the tests can count the source's queries turn by turn.
    d.start_power_worker = [](std::shared_ptr<platform::PowerSource> source) {
      return app::PowerWorker::on_caller_thread(std::move(source));
    };
    d.save_config.prepare = [this](const app::AppConfig& c) { return app::prepare_config_save(c, folders); };
    d.save_config.write = [this](const app::PreparedSave& s) {
      if (on_save_write) on_save_write();
      app::write_config_save(s);
    };
    d.lock_config_saves = [this] {
      log("save lock");
      return app::lock_config_saves();
    };
    d.request_show_settings = [this] { log("settings requested"); };
    d.end_process = [this] { log("process end"); };
    d.err = err;
    return d;
  }

  std::unique_ptr<OverlayLoop> start(OverlayDeps d) { return OverlayLoop::set_up(shared, std::move(d)); }

  // Runs turns until `n` ticks have happened; the clock instants of those ticks.
  std::vector<Instant> ticks(OverlayLoop& loop, int n) {
    std::vector<Instant> at;
    while (static_cast<int>(at.size()) < n) {
      if (loop.turn() == TurnResult::Ticked) at.push_back(clock->now());
    }
    return at;
  }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  app::SharedConfig shared = make_shared_record<app::AppConfig>();
  test::TempDir dir;
  platform::FakeKnownFolders folders;
  std::optional<platform::WindowFailure> fail_create;
  platform::FakeWindowSystem* windows = nullptr;
  platform::FakeTray* fake_tray = nullptr;
  platform::FakePowerSource* power = nullptr;
  std::FILE* err = std::tmpfile();
  std::vector<std::string> events;
  std::function<void()> on_save_write;  // runs as the save's file write begins
};

TEST_F(OverlayLoopTest, SetUpPlacesAndShowsTheWindowAndTheFirstTurnTicksAtOnce) {
  auto loop = start(deps());
  ASSERT_TRUE(loop);
  EXPECT_EQ(windows->window->created_at, (platform::ScreenPoint{680, 0}));
  EXPECT_TRUE(windows->window->visible);
  EXPECT_EQ(windows->window->show_calls, 1);
  EXPECT_FALSE(windows->window->activatable);
  EXPECT_EQ(loop->turn(), TurnResult::Ticked);
  EXPECT_EQ(windows->window->presents.size(), 1u);
  EXPECT_EQ(loop->state().volume_level, 0.5f) << "no output device yet";
}

TEST_F(OverlayLoopTest, TheShelfStartsOnceWithTheConfigurationCopyAndItsNoticesReachThePopups) {
  shared->write([](app::AppConfig& c) {
    c.localsend_enabled = true;
    c.localsend_alias = "Desk";
  });
  auto d = deps();
  std::vector<std::string> started_with;
  shelf::LanShelf* started = nullptr;
  auto docs = std::make_shared<platform::FakeKnownFolders>();
  docs->docs = dir.path();
  d.start_services = [&](OverlayServices& services, const ServiceContext& at) {
    started_with.push_back(at.config.localsend_alias);
    shelf::ShelfDeps sd;
    sd.clock = clock;
    sd.folders = docs;  // no network: the shelf runs without receiver and discovery
    auto s = shelf::start_shelf(at.config, std::move(sd));
    started = s.get();
    services.shelf = std::move(s);
  };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  EXPECT_EQ(started_with, std::vector<std::string>{"Desk"});
  EXPECT_EQ(loop->state().shelf.get(), started);
  EXPECT_TRUE(loop->state().shelf->enabled());
  started->state()->write([](shelf::ShelfState& st) { st.notice = shelf::ShelfReceivedNotice{"Phone", "a.jpg", 5}; });
  ticks(*loop, 1);
  ASSERT_TRUE(loop->state().hud.event);
  EXPECT_EQ(*loop->state().hud.event, HudEvent(HudShelfReceived{"Phone", "a.jpg", 5}));
  EXPECT_EQ(started_with.size(), 1u);
}

TEST_F(OverlayLoopTest, TheWindowTakesDropsForTheShelfAndAPressedShelfFileLeavesThroughTheDragSource) {
  shared->write([](app::AppConfig& c) { c.localsend_enabled = true; });
  auto d = deps();
  platform::FakeDragDrop* drag = nullptr;
  d.make_drag_drop = [&](platform::WindowSystem&) {
    auto made = std::make_unique<platform::FakeDragDrop>();
    drag = made.get();
    return made;
  };
  shelf::LanShelf* started = nullptr;
  auto docs = std::make_shared<platform::FakeKnownFolders>();
  docs->docs = dir.path();
  d.start_services = [&](OverlayServices& services, const ServiceContext& at) {
    shelf::ShelfDeps sd;
    sd.clock = clock;
    sd.folders = docs;
    auto s = shelf::start_shelf(at.config, std::move(sd));
    started = s.get();
    services.shelf = std::move(s);
  };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->accepting, std::vector<platform::WindowId>{loop->state().hwnd->id()}) << "accepts drops at set-up";

  // A drop: staged on the shelf, the notch open on the shelf page.
  const std::filesystem::path photo = dir.path() / "photo.jpg";
  std::ofstream(photo) << "jpeg";
  windows->push_event(platform::FilesDropped{{photo, std::nullopt}});
  windows->pointer_state = platform::PointerState{{960, 10}, false, false};  // on the notch, as the drop came
  ticks(*loop, 1);
  ASSERT_TRUE(started->shelf_snapshot().outgoing);
  EXPECT_EQ(started->shelf_snapshot().outgoing->label, "photo.jpg");
  EXPECT_TRUE(loop->state().expanded);

  // A received file on the shelf, pressed on its tile and moved: it leaves through the drag source.
  started->shelf_clear_prompt();
  started->state()->write([&](shelf::ShelfState& st) {
    shelf::ShelfItem item;
    item.id = "1";
    item.name = "photo.jpg";
    item.path = photo;
    item.kind = shelf::ShelfItemKind::Media;
    st.items.push_back(item);
    st.version += 1;
  });
  ticks(*loop, 90);  // the panel opens and the page settles
  const auto& hits = shelf_page_state(loop->state()).shelf_item_hits;
  ASSERT_EQ(hits.size(), 1u);
  const gfx::Point at{(hits[0].item.left + hits[0].item.left + 30) / 2, (hits[0].item.top + hits[0].item.bottom) / 2};
  const auto screen = [](gfx::Point p) {
    return platform::ScreenPoint{680 + static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
  };
  const platform::ScreenPoint down = screen(at), moved{down.x + 10, down.y};
  windows->pointer_state = platform::PointerState{down, true, false};
  windows->push_event(platform::PointerButton{true, {down.x - 680, down.y}, down});
  windows->push_event(platform::PointerMotion{{moved.x - 680, moved.y}, moved});
  ticks(*loop, 1);
  EXPECT_EQ(drag->dragged, std::vector<std::filesystem::path>{photo});
}

TEST_F(OverlayLoopTest, SetUpStartsTheLyricsWorkerWithTheOverlaysClock) {
  OverlayDeps d = deps();
  std::shared_ptr<const Clock> handed;
  media::LyricsService* started = nullptr;
  d.start_services = [&](OverlayServices& services, const ServiceContext& at) {
    handed = at.clock;
    auto lyrics = std::make_unique<testing::ScriptedLyrics>();
    started = lyrics.get();
    services.lyrics = std::move(lyrics);
  };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  EXPECT_EQ(handed.get(), clock.get());
  EXPECT_EQ(loop->state().lyrics.get(), started);

  // A worker that gives no handle leaves the absent service in place.
  OverlayDeps none = deps();
  none.start_services = [](OverlayServices& services, const ServiceContext&) {
    services.lyrics = std::unique_ptr<media::LyricsService>();
  };
  auto other = start(std::move(none));
  ASSERT_TRUE(other);
  EXPECT_NE(dynamic_cast<media::AbsentLyrics*>(other->state().lyrics.get()), nullptr);
}

TEST_F(OverlayLoopTest, SetUpStartsTheSmartLyricsCaptureWithTheOverlaysClock) {
  OverlayDeps d = deps();
  std::shared_ptr<const Clock> handed;
  media::SmartLyricsSync* started = nullptr;
  d.start_services = [&](OverlayServices& services, const ServiceContext& at) {
    handed = at.clock;
    auto sync = std::make_unique<media::SmartLyricsEstimator>(std::make_shared<media::SmartLyricsAudio>(), at.clock);
    started = sync.get();
    services.smart_sync = std::move(sync);
  };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  EXPECT_EQ(handed.get(), clock.get());
  EXPECT_EQ(loop->state().smart_sync.get(), started);

  // Without the factory, or with one that gives nothing: the absent estimator.
  auto plain = start(deps());
  ASSERT_TRUE(plain);
  EXPECT_NE(dynamic_cast<media::AbsentSmartLyrics*>(plain->state().smart_sync.get()), nullptr);
  OverlayDeps none = deps();
  none.start_services = [](OverlayServices& services, const ServiceContext&) {
    services.smart_sync = std::unique_ptr<media::SmartLyricsSync>();
  };
  auto other = start(std::move(none));
  ASSERT_TRUE(other);
  EXPECT_NE(dynamic_cast<media::AbsentSmartLyrics*>(other->state().smart_sync.get()), nullptr);
}

TEST_F(OverlayLoopTest, SetUpStartsTheServicesOnceWithTheOverlaysClockAndKeepsTheMediaHandlesTogether) {
  // The features' order is the composition root's start; the set-up calls it once.
  OverlayDeps d = deps();
  int calls = 0;
  std::shared_ptr<const Clock> handed;
  auto source = std::make_shared<media::AbsentMedia>();
  d.start_services = [&](OverlayServices& services, const ServiceContext& at) {
    ++calls;
    handed = at.clock;
    services.take_media(media::MediaHandles{source, source});
  };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  ticks(*loop, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(handed.get(), clock.get());
  EXPECT_EQ(loop->state().media.get(), source.get());
  EXPECT_EQ(loop->state().media_commands.get(), source.get());

  // A worker that gave only one of its ends is no session: both stay absent.
  OverlayDeps half = deps();
  half.start_services = [&](OverlayServices& services, const ServiceContext&) {
    services.take_media(media::MediaHandles{source, nullptr});
  };
  auto other = start(std::move(half));
  ASSERT_TRUE(other);
  EXPECT_NE(other->state().media.get(), source.get());
  EXPECT_NE(dynamic_cast<media::AbsentMedia*>(other->state().media.get()), nullptr);
  EXPECT_NE(dynamic_cast<media::AbsentMedia*>(other->state().media_commands.get()), nullptr);
}

TEST_F(OverlayLoopTest, FrameSpacingFollowsAnimationAndBatterySaver) {
  struct Case {
    bool saver;
    bool animating;
    int64_t spacing_ms;  // the period plus the wait's one extra millisecond
  };
  for (const Case c : {Case{false, false, 41}, Case{false, true, 17}, Case{true, false, 81}, Case{true, true, 26}}) {
    auto loop = start(deps());
    ASSERT_TRUE(loop);
    power->saver = c.saver;
    if (c.animating) loop->state().pulse = 0;  // the receive glow runs for about a second
    const auto at = ticks(*loop, 6);
    for (size_t i = 1; i < at.size(); ++i)
      EXPECT_EQ(std::chrono::duration_cast<milliseconds>(at[i] - at[i - 1]).count(), c.spacing_ms)
          << "saver " << c.saver << " animating " << c.animating << " tick " << i;
    EXPECT_EQ(windows->waits.front(), milliseconds(c.spacing_ms));
  }
}

// The period counts from the start of the turn, so a slow frame shortens the wait after it
// instead of stretching the spacing: 10 ms of painting still gives a tick every 16 ms (+1).
TEST_F(OverlayLoopTest, TheFrameDeadlineCountsFromTheTurnsStart) {
  auto loop = start(deps());
  ASSERT_TRUE(loop);
  windows->window->on_present = [&] { clock->advance(milliseconds(10)); };
  loop->state().pulse = 0;  // animating: a frame every tick
  const size_t presents = windows->window->presents.size();
  const auto at = ticks(*loop, 6);
  EXPECT_EQ(windows->window->presents.size(), presents + 6);
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(at[i] - at[i - 1]).count(), 17) << "tick " << i;
}

// Idle, the loop wakes from its wait once a frame and reads only what the wait found ready: the
// tray is not drained turn after turn, and a click on it is still taken in the turn that sees it.
TEST_F(OverlayLoopTest, AnIdleLoopDrainsOnlyWhatItsWaitFoundReady) {
  auto loop = start(deps());
  ASSERT_TRUE(loop);
  ASSERT_NE(fake_tray, nullptr);
  ticks(*loop, 1);
  const int drains = fake_tray->drain_calls;
  const size_t waits = windows->waits.size();
  ticks(*loop, 25);  // a second of idle frames
  EXPECT_EQ(fake_tray->drain_calls, drains);
  EXPECT_EQ(windows->waits.size(), waits + 25) << "one wait a frame";

  app::SHOW_SETTINGS_REQUESTED = false;
  fake_tray->push({platform::TrayEventKind::Activate});
  windows->ready_fds = {fake_tray->fd()};
  EXPECT_EQ(loop->turn(), TurnResult::Waited);
  windows->ready_fds.clear();
  EXPECT_EQ(fake_tray->drain_calls, drains + 1);
  EXPECT_TRUE(app::SHOW_SETTINGS_REQUESTED.load()) << "the click was taken";
}

TEST_F(OverlayLoopTest, BatterySaverIsReadOnTheFirstTurnAndThenEveryTenSeconds) {
  auto loop = start(deps());
  ASSERT_TRUE(loop);
  const Instant start_at = clock->now();
  ticks(*loop, 1);
  EXPECT_EQ(power->saver_queries, 1);
  power->saver = true;
  while (clock->now() - start_at < seconds(10)) {
    if (loop->turn() == TurnResult::Ticked && clock->now() - start_at < seconds(10)) {
      ASSERT_EQ(power->saver_queries, 1);
      ASSERT_FALSE(loop->battery_saver());
    }
  }
  ticks(*loop, 1);
  EXPECT_EQ(power->saver_queries, 2);
  EXPECT_TRUE(loop->battery_saver());
  // From now on the idle period is 80 ms.
  const auto at = ticks(*loop, 2);
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(at[1] - at[0]).count(), 81);
}

// The battery saver and the Bluetooth levels come from services that can hang for a second a call,
// or for good: the frame loop asks them through its worker and never waits. Once they answer, a
// later turn takes the answer in.
TEST_F(OverlayLoopTest, AHungPowerServiceNeverHoldsUpAFrame) {
  auto d = deps();
  auto source = std::make_unique<HungPowerSource>();
  HungPowerSource* hung = source.get();
  d.power = std::move(source);
  d.start_power_worker = [](std::shared_ptr<platform::PowerSource> s) { return app::PowerWorker::start(std::move(s)); };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);

  // Should a frame wait for the service, the watchdog lets the service go after 10 s, so the test
  // fails instead of hanging.
  Watchdog watchdog([&] { hung->release(); });
  const Instant start_at = clock->now();
  while (clock->now() - start_at < seconds(25)) loop->turn();  // several battery-saver and power polls
  EXPECT_FALSE(watchdog.done()) << "a frame waited for the power service";
  EXPECT_GE(hung->calls_entered(), 1) << "the worker is inside the service's call";
  EXPECT_FALSE(loop->battery_saver());
  EXPECT_FALSE(loop->state().power.bluetooth_present);

  hung->release();
  EXPECT_TRUE(test::eventually([&] {
    loop->turn();
    return loop->battery_saver() && loop->state().power.bluetooth_present;
  }, std::chrono::seconds(10)));
  EXPECT_EQ(loop->state().power.bluetooth_percent, 80);
}

TEST_F(OverlayLoopTest, ATrayToggleIsSavedAndCopiedBackInTheSameTurn) {
  bool free_while_writing = false;
  // The file's flushes run with the shared configuration's lock let go.
  on_save_write = [&] { free_while_writing = test::readable_elsewhere(shared); };
  auto loop = start(deps());
  ASSERT_TRUE(loop);
  ASSERT_TRUE(loop->config().clock_24h);
  app::TOGGLE_24H_REQUESTED = true;
  ASSERT_EQ(loop->turn(), TurnResult::Ticked);

  EXPECT_FALSE(app::TOGGLE_24H_REQUESTED.load());
  EXPECT_FALSE(shared->read().clock_24h);
  EXPECT_FALSE(loop->config().clock_24h) << "re-copied before the tick";
  EXPECT_FALSE(app::CLOCK_24H_SHOWN.load());
  EXPECT_TRUE(free_while_writing);
  const auto saved = app::load_config(folders);
  EXPECT_FALSE(saved.clock_24h);
  ASSERT_NE(fake_tray, nullptr);
  ASSERT_NE(fake_tray, nullptr);
  ASSERT_FALSE(fake_tray->menus.empty());
  const auto& menu = fake_tray->menus.back();
  const auto entry = std::find_if(menu.begin(), menu.end(), [](const auto& e) { return e.command == app::MENU_TOGGLE_24H; });
  ASSERT_NE(entry, menu.end());
  EXPECT_FALSE(entry->checked);
}

TEST_F(OverlayLoopTest, ASaveFromElsewhereIsCopiedAtTheNextTick) {
  auto loop = start(deps());
  ASSERT_TRUE(loop);
  ticks(*loop, 1);
  shared->write([&](app::AppConfig& c) {
    c.width = 200;
    app::save_config(c, folders);
  });
  EXPECT_EQ(loop->config().width, 132.0f);
  ticks(*loop, 1);
  EXPECT_EQ(loop->config().width, 200.0f);
}

TEST_F(OverlayLoopTest, QuitTearsDownWindowThenTrayThenTakesTheSaveLockAndEndsTheProcess) {
  auto loop = start(deps(true));
  ASSERT_TRUE(loop);
  ticks(*loop, 3);
  app::publish_wheel_hook(1, 2, 3, 4, true);
  auto record = windows->window;
  app::QUIT_REQUESTED = true;
  events.clear();
  const size_t presents = record->presents.size();
  TurnResult result = TurnResult::Waited;
  while (result == TurnResult::Waited) result = loop->turn();
  EXPECT_EQ(result, TurnResult::Quit);
  EXPECT_FALSE(record->exists);
  EXPECT_EQ(events, (std::vector<std::string>{"tray removed", "save lock", "process end"}));
  EXPECT_FALSE(app::WHEEL_HOOK_ENABLED.load());
  EXPECT_EQ(record->presents.size(), presents) << "no tick in the quitting turn";
  EXPECT_TRUE(app::QUIT_REQUESTED.load()) << "read, never cleared";
}

// What was copied is handed to the desktop's clipboard manager once the notch is gone, before the
// process ends.
TEST_F(OverlayLoopTest, QuitHandsTheClipboardOverBeforeTheProcessEnds) {
  auto d = deps(true);
  auto clipboard = std::make_shared<platform::FakeClipboard>();
  d.clipboard = clipboard;
  d.lock_config_saves = [this, clipboard] {
    log(clipboard->keeps == 1 ? "save lock after the hand-over" : "save lock");
    return app::lock_config_saves();
  };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  ticks(*loop, 1);
  app::QUIT_REQUESTED = true;
  events.clear();
  while (loop->turn() != TurnResult::Quit) {
  }
  EXPECT_EQ(events, (std::vector<std::string>{"tray removed", "save lock after the hand-over", "process end"}));
  EXPECT_EQ(clipboard->keeps, 1);
}

// "Keluar" ends the process even while the visibility worker is stuck in a call to the desktop:
// the quit never waits for a worker.
TEST_F(OverlayLoopTest, QuitNeverWaitsForAStuckVisibilityProbe) {
  auto d = deps(true);
  auto probe = std::make_unique<StuckProbe>();
  StuckProbe* stuck = probe.get();
  d.make_desktop_probe = [&probe]() -> std::unique_ptr<platform::DesktopProbe> { return std::move(probe); };
  d.make_pass_sleeper = [] { return std::make_unique<NoPause>(); };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  // A tick publishes the notch window: the worker's next pass asks the desktop. Ticks go on until
  // it does, however slowly the worker's thread comes to it.
  bool is_stuck = false;
  for (int i = 0; i < 500 && !is_stuck; ++i) {
    ticks(*loop, 1);
    is_stuck = stuck->wait_until_stuck(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(is_stuck);

  Watchdog watchdog([&] { stuck->release(); });
  app::QUIT_REQUESTED = true;
  TurnResult result = TurnResult::Waited;
  while (result == TurnResult::Waited) result = loop->turn();
  const bool fired = watchdog.done();
  EXPECT_EQ(result, TurnResult::Quit);
  EXPECT_FALSE(fired) << "the quit waited for the stuck probe";
  EXPECT_EQ(events.back(), "process end");
  stuck->release();  // the detached worker ends on its own now
}

TEST_F(OverlayLoopTest, TheAssistantStartsWithTheWorkersAndIsDroppedAtQuit) {
  auto d = deps();
  auto [tx, rx] = unbounded_channel<assistant::AssistantRequest>();
  std::optional<assistant::AssistantCore> core;
  d.start_services = [&, tx = std::move(tx)](OverlayServices& services, const ServiceContext&) mutable {
    log(windows != nullptr && windows->window && windows->window->visible ? "assistant after show" : "assistant");
    // The program's set-up: the memory file read once through the known folders.
    auto setup = assistant::assistant_setup(clock, folders, [](const char*) { return std::optional<std::string>(); });
    auto memory = assistant::load_chat_memory(setup.memory_path);
    core = assistant::AssistantCore{std::move(tx),
                                    std::make_shared<assistant::SharedAssistant>(
                                        assistant::initial_assistant_state(memory), setup.memory_path),
                                    std::make_shared<assistant::RequestCounter>(1)};
    services.assistant = std::make_unique<assistant::ChatAssistant>(*core);
  };
  ASSERT_TRUE(platform::write_file_atomically(dir.path() / "quartzNook" / "parley_history.json",
                                              R"({"last_prompt": "tadi", "last_answer": "begitu"})"));
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  EXPECT_EQ(events, std::vector<std::string>{"assistant after show"});
  EXPECT_EQ(loop->state().assistant->chat_snapshot().question, "tadi");
  EXPECT_EQ(loop->state().assistant->chat_snapshot().answer, "begitu");
  ASSERT_TRUE(core);
  core.reset();

  app::QUIT_REQUESTED = true;
  while (loop->turn() != TurnResult::Quit) {
  }
  // The overlay's sender is gone with the handle, so a worker would end.
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_EQ(loop->state().assistant->chat_snapshot().answer, "");
}

TEST_F(OverlayLoopTest, AWindowThatCannotBeMadePrintsOneLineRemovesTheTrayAndAsksForSettings) {
  fail_create = platform::WindowFailure::NoAlphaVisual;
  auto loop = start(deps(true));
  EXPECT_FALSE(loop);
  EXPECT_EQ(read_all(err), std::string(WINDOW_FAILED_PREFIX) +
                               platform::to_string(platform::WindowFailure::NoAlphaVisual) + "\n");
  EXPECT_EQ(events, (std::vector<std::string>{"tray removed", "settings requested"}));
}

// Nothing can be drawn without a text engine: that is a window failure, said once, not a paint
// failure line every tick with nothing ever shown.
TEST_F(OverlayLoopTest, ATextEngineThatCannotBeMadeIsAWindowFailure) {
  auto d = deps(true);
  d.make_text_context = []() -> std::expected<TextContext, gfx::Error> {
    return gfx::fail(gfx::ErrorCode::FontFailed, "no fontconfig");
  };
  auto loop = start(std::move(d));
  EXPECT_FALSE(loop);
  EXPECT_EQ(read_all(err), std::string(WINDOW_FAILED_PREFIX) +
                               gfx::to_string(gfx::Error{gfx::ErrorCode::FontFailed, "no fontconfig"}) + "\n");
  EXPECT_EQ(events, (std::vector<std::string>{"tray removed", "settings requested"}));
}

TEST_F(OverlayLoopTest, WithoutATrayIconTheSettingsWindowIsAskedForAndTheNotchStillRuns) {
  auto d = deps();
  d.make_tray = [](const platform::TrayIconSpec&) -> std::expected<std::unique_ptr<platform::Tray>, platform::TrayFailure> {
    return std::unexpected(platform::TrayFailure::NoNotificationArea);
  };
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  EXPECT_TRUE(app::SHOW_SETTINGS_REQUESTED.load());
  EXPECT_EQ(loop->turn(), TurnResult::Ticked);
}

TEST_F(OverlayLoopTest, ThePumpHandsWheelEventsOverTheOpenNotchToTheCaptureSums) {
  auto loop = start(deps());
  ASSERT_TRUE(loop);
  ticks(*loop, 1);
  app::publish_wheel_hook(700, 0, 1200, 200, true);  // as a tick with the panel open leaves it
  windows->push_event(platform::WheelTurned{-120, 0, {960, 20}});
  windows->push_event(platform::WheelTurned{-120, 0, {1200, 200}});  // on the edge: inside
  windows->push_event(platform::WheelTurned{0, 120, {10, 20}});      // beside the notch: not ours
  EXPECT_EQ(loop->turn(), TurnResult::Waited);
  EXPECT_EQ(app::WHEEL_DELTA_V.load(), -240);
  EXPECT_EQ(app::WHEEL_DELTA_H.load(), 0);
}

TEST_F(OverlayLoopTest, SetUpStartsThePrayerAndTheHolidaysServiceAfterTheShowAndTheTickFeedsThem) {
  // The real services, on channels the test reads instead of worker threads.
  auto [prayer_tx, prayer_rx] = unbounded_channel<clock::PrayerRequest>();
  auto [years_tx, years_rx] = unbounded_channel<int32_t>();
  auto prayer_state = std::make_shared<clock::PublishedPrayer>();
  std::shared_ptr<const Clock> holiday_clock;
  auto d = deps();
  d.start_services = [&](OverlayServices& services, const ServiceContext& at) {
    log(windows->window && windows->window->visible ? "prayer after show" : "prayer before show");
    services.prayer = std::make_unique<clock::WorkerPrayerService>(prayer_tx, prayer_state);
    log("holidays");
    holiday_clock = at.clock;
    services.holidays =
        std::make_unique<clock::WorkerHolidayService>(years_tx, std::make_shared<clock::PublishedHolidays>(), at.clock);
  };
  shared->write([](app::AppConfig& c) {
    c.prayer_auto_location = false;
    c.prayer_city = " Bandung ";
  });
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  EXPECT_EQ(events, (std::vector<std::string>{"prayer after show", "holidays"}));
  EXPECT_EQ(holiday_clock, clock) << "the 300 s rule runs on the overlay's clock";

  ticks(*loop, 3);
  const auto request = prayer_rx.try_recv();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, (clock::PrayerRequest{"Bandung", "Indonesia", {2026, 1, 5}, false, 20}));
  EXPECT_FALSE(prayer_rx.try_recv()) << "one request for the day";
  EXPECT_EQ(years_rx.try_recv(), 2026);
  EXPECT_FALSE(years_rx.try_recv());

  // The worker's answer reaches the popup rule: at 08:01 the prayer of 08:01 is announced.
  clock::PrayerReady ready;
  ready.times = {clock::PrayerTime{"Subuh", 8, 1}, clock::PrayerTime{"Dzuhur", 11, 55},
                 clock::PrayerTime{"Ashar", 15, 14}, clock::PrayerTime{"Maghrib", 17, 58},
                 clock::PrayerTime{"Isya", 19, 9}};
  prayer_state->state.replace(ready);
  prayer_state->generation.fetch_add(1);
  clock->advance(seconds(60));
  ticks(*loop, 1);
  ASSERT_TRUE(loop->state().hud.event);
  const auto* popup = std::get_if<HudPrayer>(&*loop->state().hud.event);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->name, "Subuh");
  EXPECT_EQ(popup->time, "08:01");
}

TEST_F(OverlayLoopTest, AWindowThatCannotBeMadeStartsNoWorker) {
  fail_create = platform::WindowFailure::NoAlphaVisual;
  auto d = deps();
  d.start_services = [&](OverlayServices&, const ServiceContext&) { log("services"); };
  EXPECT_FALSE(start(std::move(d)));
  EXPECT_EQ(events, (std::vector<std::string>{"settings requested"}));
}

TEST_F(OverlayLoopTest, TheClipboardHandedInServesTheChatPagesPaste) {
  auto d = deps();
  auto clipboard = std::make_shared<platform::FakeClipboard>();
  clipboard->held = "dari papan klip";
  d.clipboard = clipboard;
  auto loop = start(std::move(d));
  ASSERT_TRUE(loop);
  ticks(*loop, 1);
  NotchState& s = loop->state();
  s.page = 5;  // the chat, last of the default pages
  s.expanded = true;
  chat_state(s).chat_focused = true;
  windows->push_event(platform::KeyPressed{'V', true});  // with Control
  ticks(*loop, 2);
  EXPECT_EQ(clipboard->requests, 1);
  EXPECT_EQ(chat_state(s).chat_input, "dari papan klip");
}

}  // namespace
}  // namespace qn::notch
