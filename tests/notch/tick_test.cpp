// The tick on a test clock with a scripted window system: hover timing, the held-button open,
// the Hidden rule around a prayer popup, idle repainting, topmost, a failed paint, the wave
// phase and the end of a press released outside the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/wheel_hook.h"
#include "clock/focus_timer.h"
#include "gfx/recording_canvas.h"
#include "media/lyrics_cache.h"
#include "media/lyrics_worker.h"
#include "media/smart_lyrics_sync.h"
#include "notch/frame.h"
#include "notch/hud.h"
#include "notch/pages/chat_page.h"
#include "notch/pages/clock_calendar_page.h"
#include "notch/pages/shelf_page.h"
#include "notch/paint_fixture.h"
#include "notch/scripted_assistant.h"
#include "notch/tick.h"
#include "platform/fake/fake_power_source.h"
#include "platform/fake/fake_window_system.h"
#include "support/captured_stream.h"

namespace qn::notch {
namespace {

using std::chrono::milliseconds;
using test::read_all;
using std::chrono::seconds;

// Presents with the test-clock instant each happened at.
class TimedPresenter final : public gfx::Presenter {
 public:
  explicit TimedPresenter(const TestClock& clock) : clock_(clock) {}
  void present(const gfx::FrameView&, int, int) override { at.push_back(clock_.now()); }
  std::vector<Instant> at;

 private:
  const TestClock& clock_;
};

// A shelf whose notice the test sets; records the batches staged on it.
class ScriptedShelf final : public shelf::ShelfService {
 public:
  std::optional<shelf::ShelfNotice> notice;
  std::vector<std::vector<std::filesystem::path>> staged;
  uint64_t version_value = 1;
  int snapshots = 0;
  shelf::ShelfSnapshot shelf_snapshot() override {
    ++snapshots;
    shelf::ShelfSnapshot snap;
    snap.version = version_value;
    return snap;
  }
  uint64_t version() const override { return version_value; }
  void shelf_apply_settings(const app::AppConfig&) override {}
  bool enabled() const override { return true; }
  std::optional<shelf::ShelfNotice> shelf_take_notice() override { return std::exchange(notice, std::nullopt); }
  void shelf_stage_files(std::span<const std::filesystem::path> paths) override {
    staged.emplace_back(paths.begin(), paths.end());
  }
  void shelf_announce_now() override {}
  void shelf_clear_prompt() override {}
  void shelf_send_to_device(std::string_view) override {}
  void shelf_clear() override {}
  void shelf_remove_item(std::string_view) override {}
};

// A media session whose snapshot the test sets.
class ScriptedMedia final : public media::MediaSource {
 public:
  media::MediaState snapshot;
  media::MediaState copy() const override { return snapshot; }
};

class TickTest : public ::testing::Test {
 protected:
  // The notch's centre on the default 1920-pixel monitor: window x 280 is screen x 960.
  static constexpr platform::ScreenPoint ON_NOTCH{960, 12};
  static constexpr platform::ScreenPoint AWAY{960, 600};

  TickTest() : windows(&clock) {}

  void SetUp() override {
    clock.set_local_time(2026, 1, 5, 9, 41, 0);
    app::clear_wheel_hook();
    auto made = windows.create_notch_window(notch_window_origin(windows.monitor));
    ASSERT_TRUE(made);
    window = std::move(*made);
    reset_state();
  }
  void TearDown() override {
    if (err != nullptr) std::fclose(err);
  }

  void reset_state() {
    state = NotchState{};
    seed_notch_state(state, config, clock.now(), 0.5f, false, windows.monitor);
    state.text = testing::shared_text();
    state.surface.factory = factory;
    state.surface.presenter = presenter;
    state.hwnd = window.get();
  }

  bool tick(milliseconds step) {
    clock.advance(step);
    return tick_now(std::chrono::duration<float>(step).count());
  }
  bool tick_now(float dt = 0.016f) {
    TickEnv env{clock, windows, *power_worker, volume, *thread_notch_input(), prayer_test, err};
    return overlay_tick(state, config, dt, env);
  }
  platform::FakeWindowRecord& window_record() { return *windows.window; }
  void point_at(platform::ScreenPoint p, bool button = false) {
    windows.pointer_state = platform::PointerState{p, button, false};
  }

  TestClock clock;
  platform::FakeWindowSystem windows;
  platform::FakePowerSource power;
  // Answers at once, so each tick sees what the source says in that tick.
  std::unique_ptr<app::PowerWorker> power_worker =
      app::PowerWorker::on_caller_thread(std::shared_ptr<platform::PowerSource>(std::shared_ptr<void>(), &power));
  media::AbsentVolume volume;
  std::atomic<bool> prayer_test{false};
  std::shared_ptr<gfx::RecordingCanvasFactory> factory = std::make_shared<gfx::RecordingCanvasFactory>();
  std::shared_ptr<TimedPresenter> presenter = std::make_shared<TimedPresenter>(clock);
  std::unique_ptr<platform::NotchWindow> window;
  std::FILE* err = std::tmpfile();
  app::AppConfig config;
  NotchState state;
};

// A media session that is playing a titled track.
class PlayingMedia final : public media::MediaSource {
 public:
  media::MediaState copy() const override {
    media::MediaState m;
    m.title = "Terbang";
    m.artist = "Kotak";
    m.has_session = true;
    m.playing = true;
    return m;
  }
};

// The hover area's edges, all inclusive, around the rest box (214, 0)-(346, 30) and the open box
// (68, 0)-(492, 172) in window pixels: closed 6 to each side and 5 below (8 while a browser's tab
// strip lies under the notch), open 14 to the sides and below.
TEST_F(TickTest, TheHoverAreaEndsExactlyAtItsMargins) {
  struct Case {
    const char* what;
    bool open;
    VisibilityVerdict verdict;
    platform::ScreenPoint at;  // window pixels
    bool hovering;
  };
  using V = VisibilityVerdict;
  const Case cases[] = {
      {"closed, left -6", false, V::Shown, {208, 10}, true},  {"closed, left -7", false, V::Shown, {207, 10}, false},
      {"closed, right +6", false, V::Shown, {352, 10}, true}, {"closed, right +7", false, V::Shown, {353, 10}, false},
      {"closed, bottom +5", false, V::Shown, {280, 35}, true}, {"closed, bottom +6", false, V::Shown, {280, 36}, false},
      {"peek, bottom +8", false, V::Peek, {280, 38}, true},    {"peek, bottom +9", false, V::Peek, {280, 39}, false},
      {"open, left -14", true, V::Shown, {54, 100}, true},     {"open, left -15", true, V::Shown, {53, 100}, false},
      {"open, right +14", true, V::Shown, {506, 100}, true},   {"open, right +15", true, V::Shown, {507, 100}, false},
      {"open, bottom +14", true, V::Shown, {280, 186}, true},  {"open, bottom +15", true, V::Shown, {280, 187}, false},
      {"open, in peek too", true, V::Peek, {280, 186}, true},
  };
  config.hover_delay_ms = 800;  // a closed notch does not open within the one tick
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    state.visibility->store_verdict(c.verdict);
    if (c.open) {
      state.expanded = true;
      state.expand_spring.value = state.expand_spring.target = 1;
    }
    point_at({680 + c.at.x, c.at.y});
    tick_now(0);
    // Closed: the hover delay has started. Open: the panel stays open.
    EXPECT_EQ(c.open ? state.expanded : state.hover_since.has_value(), c.hovering);
  }
}

// The panel opens for input (it takes the pointer and the wheel) only above 0.18 open; the reset of
// a closed panel waits until it is below 0.02; the panel's battery readings count from above 0.05.
TEST_F(TickTest, TheExpandThresholdsAreStrict) {
  config.hover_delay_ms = 0;
  for (const float expand : {0.18f, 0.1801f}) {
    SCOPED_TRACE(expand);
    reset_state();
    state.expanded = true;
    state.expand_spring.value = expand;
    state.expand_spring.target = 1;
    point_at(ON_NOTCH);
    tick_now(0);
    ASSERT_FALSE(window_record().input_regions.empty());
    EXPECT_EQ(window_record().input_regions.back().has_value(), expand > 0.18f);
    EXPECT_EQ(app::WHEEL_HOOK_ENABLED.load(), expand > 0.18f);
  }

  for (const float expand : {0.0199f, 0.02f}) {
    SCOPED_TRACE(expand);
    reset_state();
    state.expand_spring.value = expand;
    calendar_page_state(state).month_offset = 2;
    state.page = 5;  // the chat page, where the focus may stay
    chat_state(state).chat_focused = true;
    point_at(AWAY);
    tick_now(0);
    EXPECT_EQ(calendar_page_state(state).month_offset, expand < 0.02f ? 0 : 2);
    EXPECT_EQ(chat_state(state).chat_focused, expand >= 0.02f);
  }

  config.hud_battery = config.hud_bluetooth = false;  // nothing else wants a reading
  for (const float expand : {0.05f, 0.0501f}) {
    SCOPED_TRACE(expand);
    reset_state();
    point_at(AWAY);
    state.expand_spring.value = expand;
    state.power.force_next_poll(clock.now());
    const int battery = power.battery_queries, bluetooth = power.bluetooth_queries;
    tick_now(0);
    EXPECT_EQ(power.battery_queries - battery, expand > 0.05f ? 1 : 0);
    EXPECT_EQ(power.bluetooth_queries - bluetooth, expand > 0.05f ? 1 : 0);
  }
}

TEST_F(TickTest, ARunningFocusTimerKeepsTheNotchThroughAHiddenVerdict) {
  point_at(AWAY);
  clock::timer_toggle(state.timer, clock.now());
  ASSERT_TRUE(state.timer.running);
  state.visibility->store_verdict(VisibilityVerdict::Hidden);
  for (int i = 0; i < 25; ++i) tick(milliseconds(40));
  EXPECT_FALSE(state.hidden);
  EXPECT_EQ(window_record().hide_calls, 0);
  clock::timer_toggle(state.timer, clock.now());  // paused
  ASSERT_FALSE(state.timer.running);
  tick(milliseconds(40));
  EXPECT_TRUE(state.hidden);
  EXPECT_EQ(window_record().hide_calls, 1);
}

// With the chat input focused the panel stays open when the pointer leaves it, until the button is
// pressed outside: that ends typing (the window stops taking the keyboard) and closes the panel.
// A held volume slider keeps it open the same way.
TEST_F(TickTest, ChatFocusAndTheVolumeSliderHoldThePanelOpen) {
  auto open_panel = [&] {
    reset_state();
    state.expanded = true;
    state.expand_spring.value = state.expand_spring.target = 1;
  };
  open_panel();
  state.page = 5;  // typing on the chat page
  chat_state(state).chat_focused = true;
  window->set_activatable(true);
  point_at(AWAY, false);
  tick(milliseconds(16));
  EXPECT_TRUE(state.expanded);
  EXPECT_TRUE(chat_state(state).chat_focused);
  point_at(AWAY, true);
  tick(milliseconds(16));
  EXPECT_FALSE(chat_state(state).chat_focused);
  EXPECT_FALSE(window_record().activatable);
  EXPECT_FALSE(state.expanded);

  open_panel();
  state.volume_dragging = true;
  point_at(AWAY, true);  // dragging the slider out past the panel
  tick(milliseconds(16));
  tick(milliseconds(16));
  EXPECT_TRUE(state.expanded);
  open_panel();
  tick(milliseconds(16));
  EXPECT_FALSE(state.expanded) << "without the slider held";
}

// The extra height is what the current page asked in the last frame: the chat page's long answer
// is measured by the frame's paint and grows the notch from the next tick on. Another page, or a
// panel that closes, gives the height back at once, and back on the chat the height waits for a
// settled paint to ask it again.
TEST_F(TickTest, TheExtraHeightFollowsWhatTheCurrentPageAskedInTheLastFrame) {
  auto assistant = std::make_unique<testing::ScriptedAssistant>();
  for (int i = 1; i <= 20; ++i) assistant->view.answer += "Baris " + std::to_string(i) + " dari jawaban.\n";
  state.assistant = std::move(assistant);
  state.expanded = true;
  state.expand_spring.value = state.expand_spring.target = 1;
  state.page = 5;  // the chat page
  state.page_spring.value = state.page_spring.target = 5;
  point_at(ON_NOTCH);
  tick(milliseconds(16));
  EXPECT_EQ(state.extra_height_spring.target, 0) << "asked by this frame's paint, after the spring step";
  EXPECT_EQ(chat_page(state).extra_height(), CHAT_EXTRA_HEIGHT_MAX);
  tick(milliseconds(16));
  EXPECT_EQ(state.extra_height_spring.target, CHAT_EXTRA_HEIGHT_MAX);

  state.page = 4;  // paged away
  tick(milliseconds(16));
  EXPECT_EQ(state.extra_height_spring.target, 0);
  state.page = 5;
  tick(milliseconds(16));
  EXPECT_EQ(state.extra_height_spring.target, 0) << "not the height asked before paging away";
  for (int i = 0; i < 120; ++i) tick(milliseconds(16));
  EXPECT_EQ(state.extra_height_spring.target, CHAT_EXTRA_HEIGHT_MAX) << "asked again once settled";

  point_at(AWAY);  // the panel closes
  tick(milliseconds(16));
  EXPECT_FALSE(state.expanded);
  EXPECT_EQ(state.extra_height_spring.target, 0);
}

// The notch tucks away over a browser's tab strip only when nothing else wants it: not open, no
// popup, no pinned lyric line, no running focus timer.
TEST_F(TickTest, PeekTucksAwayOnlyWhenNothingElseWantsTheNotch) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    float target;
  };
  const Case cases[] = {
      {"a browser's tab strip under it", [] {}, 1},
      {"shown", [&] { state.visibility->store_verdict(VisibilityVerdict::Shown); }, 0},
      {"open",
       [&] {
         state.expanded = true;
         state.expand_spring.value = state.expand_spring.target = 1;
         point_at(ON_NOTCH);
       },
       0},
      {"a popup", [&] { raise_hud(state.hud, HudCapsLock{true}, clock.now()); }, 0},
      {"the focus timer", [&] { clock::timer_toggle(state.timer, clock.now()); }, 0},
      {"a pinned lyric line",
       [&] {
         auto lyrics = std::make_unique<testing::ScriptedLyrics>();
         lyrics->display = media::LyricDisplay{{"dan", "aku"}, 0, 0.5f};
         state.lyrics = std::move(lyrics);
         state.media = std::make_shared<PlayingMedia>();
         state.lyrics_pinned = true;
       },
       0},
      {"playing without the line pinned", [&] { state.media = std::make_shared<PlayingMedia>(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    point_at(AWAY);
    state.visibility->store_verdict(VisibilityVerdict::Peek);
    c.arrange();
    tick_now(0);
    EXPECT_EQ(state.peek_spring.target, c.target);
  }
}

// Shown again after hiding, the notch paints at once even when nothing in its frame key changed.
TEST_F(TickTest, ShowingAgainRepaintsAtOnce) {
  point_at(AWAY);
  tick_now();
  const size_t painted = presenter->at.size();
  ASSERT_EQ(painted, 1u);
  state.visibility->store_verdict(VisibilityVerdict::Hidden);
  tick(milliseconds(40));
  tick(milliseconds(40));
  ASSERT_TRUE(state.hidden);
  state.visibility->store_verdict(VisibilityVerdict::Shown);
  tick(milliseconds(40));
  EXPECT_EQ(presenter->at.size(), painted + 1);
  tick(milliseconds(40));
  EXPECT_EQ(presenter->at.size(), painted + 1) << "and then only on a change";
}

TEST_F(TickTest, HoverOpensAtTheDelayAndNotOneTickBefore) {
  point_at(ON_NOTCH);
  tick_now();  // the pointer arrives: the delay starts
  for (int i = 1; i <= 14; ++i) {
    tick(milliseconds(16));
    EXPECT_FALSE(state.expanded) << "at " << i * 16 << " ms";
  }
  tick(milliseconds(16));  // 240 ms
  EXPECT_TRUE(state.expanded);
  EXPECT_EQ(state.expand_spring.target, 1.0f);

  point_at(AWAY);
  tick(milliseconds(16));
  EXPECT_FALSE(state.expanded);
  EXPECT_FALSE(state.hover_since);
}

TEST_F(TickTest, APointerFasterThan1300PixelsASecondNeverOpens) {
  struct Case {
    int step_px;
    bool opens;
  };
  for (const Case c : {Case{21, false}, Case{20, true}}) {
    reset_state();
    bool opened = false;
    for (int i = 0; i < 60 && !opened; ++i) {  // about a second, back and forth over the notch
      point_at({ON_NOTCH.x + (i % 2) * c.step_px, ON_NOTCH.y});
      tick(milliseconds(16));
      opened = state.expanded;
    }
    EXPECT_EQ(opened, c.opens) << c.step_px << " px per 16 ms";
  }
}

TEST_F(TickTest, AHeldButtonEnteringOpensAtOnceOnTheShelfPageOnlyWithTheShelfEnabled) {
  // The button is what the tick sees of a file dragged in; the shelf service's presence plays no
  // part, only the setting.
  config.localsend_enabled = true;
  reset_state();
  point_at(ON_NOTCH, true);
  tick_now();
  EXPECT_TRUE(state.expanded);
  EXPECT_EQ(state.page, 3u);  // the default page order puts the shelf fourth

  // Without a shelf page in the list the notch still opens, on the page it was on.
  config.pages[3].enabled = false;
  reset_state();
  state.page = 1;
  tick_now();
  EXPECT_TRUE(state.expanded);
  EXPECT_EQ(state.page, 1u);

  // Shelf off: the ordinary hover delay.
  config = app::AppConfig{};
  reset_state();
  tick_now();
  EXPECT_FALSE(state.expanded);
  for (int i = 0; i < 15; ++i) tick(milliseconds(16));
  EXPECT_TRUE(state.expanded);
  EXPECT_EQ(state.page, 0u);
}

TEST_F(TickTest, HiddenWaitsForTheEndOfAPrayerPopupAndHidesOnce) {
  point_at(AWAY);
  prayer_test = true;  // the settings window's test button; no schedule yet: the sample popup
  tick_now();
  ASSERT_TRUE(state.hud.event);
  EXPECT_EQ(std::get<HudPrayer>(*state.hud.event), (HudPrayer{"Isya", "19:14"}));

  state.visibility->store_verdict(VisibilityVerdict::Hidden);
  const Instant raised = clock.now();
  while (clock.now() - raised < milliseconds(7500) - milliseconds(16)) {
    tick(milliseconds(16));
    ASSERT_EQ(window_record().hide_calls, 0) << "hidden while the popup still shows";
  }
  const size_t painted = presenter->at.size();
  tick(milliseconds(16));  // 7.5 s after the popup
  EXPECT_EQ(window_record().hide_calls, 1);
  EXPECT_TRUE(state.hidden);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(tick(milliseconds(16)));
  EXPECT_EQ(window_record().hide_calls, 1);
  EXPECT_EQ(presenter->at.size(), painted) << "nothing is painted while hidden";

  // Shown again: without activation and painted at once.
  state.visibility->store_verdict(VisibilityVerdict::Shown);
  tick(milliseconds(40));
  EXPECT_FALSE(state.hidden);
  EXPECT_EQ(window_record().show_calls, 1);
  EXPECT_EQ(presenter->at.size(), painted + 1);
}

TEST_F(TickTest, HiddenWithThePanelOpenCollapsesAtOnceAndStopsTheWheelCapture) {
  point_at(ON_NOTCH);
  config.hover_delay_ms = 0;
  tick_now();
  for (int i = 0; i < 20; ++i) tick(milliseconds(16));
  ASSERT_TRUE(app::WHEEL_HOOK_ENABLED.load());
  state.visibility->store_verdict(VisibilityVerdict::Hidden);
  tick(milliseconds(16));
  EXPECT_FALSE(state.expanded);
  EXPECT_EQ(state.expand_spring.value, 0.0f);
  EXPECT_FALSE(app::WHEEL_HOOK_ENABLED.load());
  EXPECT_EQ(app::WHEEL_HOOK_RECT.right.load(), 0);
}

TEST_F(TickTest, ACountdownEndingWhileThePanelIsOpenShowsItsPopupOnlyOnceThePanelCloses) {
  point_at(ON_NOTCH);
  config.hover_delay_ms = 0;
  state.page = 4;  // the timer, in the default page order
  state.timer.mode = clock::TimerMode::Countdown;
  state.timer.duration = 2;
  for (int i = 0; i < 40; ++i) tick(milliseconds(16));
  ASSERT_TRUE(state.expanded);
  clock::timer_toggle(state.timer, clock.now());
  gfx::RecordingCanvas& canvas = *factory->last();
  for (int i = 0; i < 400 && !state.hud.event; ++i) {  // 2 s of 16 ms ticks, and a margin
    canvas.reset();
    tick(milliseconds(16));
  }
  ASSERT_TRUE(state.hud.event);
  EXPECT_EQ(std::get<HudTimerDone>(*state.hud.event).label, "Timer selesai!");
  EXPECT_FALSE(state.timer.running);
  for (int i = 0; i < 20; ++i) tick(milliseconds(16));
  EXPECT_EQ(canvas.find_text("Timer selesai!"), nullptr) << "drawn over the open panel";

  // The pointer leaves: the panel closes and the popup, still within its 5 s, shows.
  point_at(AWAY);
  canvas.reset();
  for (int i = 0; i < 60; ++i) tick(milliseconds(16));
  EXPECT_FALSE(state.expanded);
  EXPECT_NE(canvas.find_text("Timer selesai!"), nullptr);
}

TEST_F(TickTest, IdleRepaintsEveryTenSecondsAndAtTheMinuteAndRaisesEveryTwoSeconds) {
  clock.set_local_time(2026, 1, 5, 9, 41, 35);  // the minute changes 25 s from now
  point_at(AWAY);
  const Instant start = clock.now();
  std::vector<bool> animating;
  tick_now(0);
  while (clock.now() - start < seconds(60) - milliseconds(40)) animating.push_back(tick(milliseconds(40)));

  std::vector<int64_t> painted_ms;
  for (Instant at : presenter->at)
    painted_ms.push_back(std::chrono::duration_cast<milliseconds>(at - start).count());
  EXPECT_EQ(painted_ms, (std::vector<int64_t>{0, 10000, 20000, 25000, 35000, 45000, 55000}));
  EXPECT_EQ(window_record().raise_calls, 29);  // at 2, 4 ... 58 s
  EXPECT_EQ(std::count(animating.begin(), animating.end(), true), 0);
}

TEST_F(TickTest, AFailedPaintWritesOneLineAndTheNextTickPaintsAgain) {
  point_at(AWAY);
  tick_now();
  ASSERT_EQ(presenter->at.size(), 1u);
  ASSERT_NE(factory->last(), nullptr);
  factory->last()->inject_failure(gfx::FailPoint::EndDraw);
  state.paint_hash = 0;  // something changed
  tick(milliseconds(40));
  EXPECT_EQ(presenter->at.size(), 1u);
  const std::string text = read_all(err);
  EXPECT_EQ(text.rfind(PAINT_FAILED_PREFIX, 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

  tick(milliseconds(40));
  EXPECT_EQ(presenter->at.size(), 2u) << "the next tick paints on a new surface";
  EXPECT_EQ(factory->created(), 2);
  EXPECT_EQ(read_all(err), text);
}

TEST_F(TickTest, TheWavePhaseMovesOnlyWhileLivelyAndWrapsAt628) {
  point_at(AWAY);
  state.wave_phase = 628.3f;
  tick(milliseconds(16));
  EXPECT_EQ(state.wave_phase, 628.3f) << "nothing lively";

  clock::timer_toggle(state.timer, clock.now());  // a running focus timer is lively
  tick(milliseconds(16));
  EXPECT_NEAR(state.wave_phase, std::fmod(628.3f + 5.2f * 0.016f, 628.31854f), 1e-4);
  EXPECT_LT(state.wave_phase, 1.0f);
}

TEST_F(TickTest, AClickCountsOnlyOnceThePanelIsHalfOpenAndEndsWithTheButton) {
  point_at(ON_NOTCH, true);
  for (const float expand : {0.49f, 0.5f}) {
    reset_state();
    state.expanded = true;
    state.expand_spring.value = expand;
    state.expand_spring.target = 1;
    {
      auto in = thread_notch_input()->try_borrow();
      in->pressed = 1;
      in->press_pos = gfx::Point{280, 20};
      in->button_held = true;
    }
    tick_now();
    EXPECT_EQ(state.swipe_pressed, expand >= 0.5f ? 1u : 0u) << expand;
  }

  // The button comes up outside the window: no release is recorded, yet the press is over.
  state.volume_dragging = true;
  shelf_page_state(state).drag_candidate = {{280, 20}, std::filesystem::path("/tmp/x")};
  point_at(AWAY, false);
  tick(milliseconds(16));
  EXPECT_EQ(state.swipe_pressed, 0u);
  EXPECT_FALSE(state.volume_dragging);
  EXPECT_FALSE(shelf_page_state(state).drag_candidate.path);
  EXPECT_FALSE(thread_notch_input()->try_borrow()->button_held);
}

TEST_F(TickTest, TheInteractiveAreaFollowsTheOpenPanel) {
  point_at(ON_NOTCH);
  tick_now();
  ASSERT_FALSE(window_record().input_regions.empty());
  EXPECT_FALSE(window_record().input_regions.back()) << "closed: every click passes through";
  EXPECT_FALSE(app::WHEEL_HOOK_ENABLED.load());

  config.hover_delay_ms = 0;
  for (int i = 0; i < 30; ++i) tick(milliseconds(16));
  ASSERT_TRUE(window_record().input_regions.back());
  // The open box is 424 wide, centred on 280, with the flares beside it.
  const platform::ScreenRect r = *window_record().input_regions.back();
  EXPECT_LE(r.left, 68);
  EXPECT_GE(r.right, 492);
  EXPECT_TRUE(app::WHEEL_HOOK_ENABLED.load());
  // The same area in screen pixels, truncated where the region rounds inward.
  EXPECT_NEAR(app::WHEEL_HOOK_RECT.left.load(), 680 + r.left, 1);
  EXPECT_EQ(app::WHEEL_HOOK_RECT.top.load(), 0);
  EXPECT_TRUE(app::wheel_hook_capture(960, 20, -120, 0));
  EXPECT_FALSE(app::wheel_hook_capture(100, 20, -120, 0));
}

TEST_F(TickTest, AReceivedTransferSelectsTheShelfPageWithoutOpeningAndRestartsTheGlow) {
  auto shelf = std::make_unique<ScriptedShelf>();
  ScriptedShelf& scripted = *shelf;
  state.shelf = std::move(shelf);
  point_at(AWAY);
  scripted.notice = shelf::ShelfReceivedNotice{"Pixel 8", "foto.jpg", 2048};
  EXPECT_TRUE(tick(milliseconds(40))) << "the glow animates";
  EXPECT_EQ(state.page, 3u);
  EXPECT_FALSE(state.expanded);
  EXPECT_LT(state.pulse, 0.1f);
  ASSERT_TRUE(state.hud.event);
  EXPECT_TRUE(std::holds_alternative<HudShelfReceived>(*state.hud.event));

  // Another kind of notice raises its popup and leaves the page alone.
  state.page = 0;
  scripted.notice = shelf::ShelfSentNotice{"Laptop", 2};
  tick(milliseconds(40));
  EXPECT_EQ(state.page, 0u);
  EXPECT_TRUE(std::holds_alternative<HudShelfSent>(*state.hud.event));
}

TEST_F(TickTest, DroppedFilesGoToTheShelfAndOpenItOnlyWhileTheShelfIsEnabled) {
  auto shelf = std::make_unique<ScriptedShelf>();
  ScriptedShelf& scripted = *shelf;
  state.shelf = std::move(shelf);
  point_at(ON_NOTCH);  // where the files are dropped
  auto drop = [&] {
    notch_wnd_proc(*thread_notch_input(), platform::FilesDropped{{std::filesystem::path("/tmp/a"), std::nullopt,
                                                                  std::filesystem::path("/tmp/b")}});
  };
  drop();
  tick(milliseconds(40));
  EXPECT_TRUE(scripted.staged.empty()) << "shelf off: discarded";
  EXPECT_FALSE(state.expanded);

  config.localsend_enabled = true;
  drop();
  tick(milliseconds(40));
  ASSERT_EQ(scripted.staged.size(), 1u);
  EXPECT_EQ(scripted.staged[0], (std::vector<std::filesystem::path>{"/tmp/a", "/tmp/b"}));
  EXPECT_EQ(state.page, 3u);
  EXPECT_EQ(state.expand_spring.target, 1.0f);
}

TEST_F(TickTest, SwitchingABatteryOnPollsAtOnceAndAShrunkPageListClampsThePage) {
  point_at(AWAY);
  tick_now();
  const int polled = power.bluetooth_queries;
  tick(milliseconds(40));
  EXPECT_EQ(power.bluetooth_queries, polled) << "within the 10 s cache";
  config.show_bluetooth_battery = true;
  tick(milliseconds(40));
  EXPECT_EQ(power.bluetooth_queries, polled + 1);

  state.page = 4;
  for (size_t i = 2; i < config.pages.size(); ++i) config.pages[i].enabled = false;
  tick(milliseconds(40));
  EXPECT_EQ(state.page, 1u);
}

TEST_F(TickTest, TheFrameKeyFollowsWhatIsDrawnButNotFlare) {
  const clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
  const media::MediaState media;
  const app::PowerReading power_reading;
  const uint64_t base = frame_key(state, {config, now, power_reading, media, 0, std::nullopt});
  EXPECT_NE(base, 0u);
  EXPECT_EQ(frame_key(state, {config, now, power_reading, media, 0, std::nullopt}), base);
  EXPECT_NE(frame_key(state, {config, {2026, 1, 5, 1, 9, 42}, power_reading, media, 0, std::nullopt}), base);
  EXPECT_NE(frame_key(state, {config, now, power_reading, media, 0, HudEvent{HudCapsLock{true}}}), base);
  EXPECT_NE(frame_key(state, {config, now, power_reading, media, 0, HudEvent{HudCapsLock{false}}}),
            frame_key(state, {config, now, power_reading, media, 0, HudEvent{HudCapsLock{true}}}));
  // The playback position counts only while the panel is open or a lyric line is pinned.
  EXPECT_EQ(frame_key(state, {config, now, power_reading, media, 3.0, std::nullopt}), base);
  state.expand_spring.value = 0.5f;
  EXPECT_NE(frame_key(state, {config, now, power_reading, media, 3.0, std::nullopt}),
            frame_key(state, {config, now, power_reading, media, 0, std::nullopt}));
  state.expand_spring.value = 0;
  app::AppConfig flared = config;
  flared.flare = 14;
  EXPECT_EQ(frame_key(state, {flared, now, power_reading, media, 0, std::nullopt}), base);
  flared.clock_24h = false;
  EXPECT_NE(frame_key(state, {flared, now, power_reading, media, 0, std::nullopt}), base);
  // The monitor's left and right edges place the notch; its top and bottom do not change the frame.
  const platform::ScreenRect monitor = state.monitor;
  state.monitor.left += 1;
  EXPECT_NE(frame_key(state, {config, now, power_reading, media, 0, std::nullopt}), base);
  state.monitor = monitor;
  state.monitor.right += 1;
  EXPECT_NE(frame_key(state, {config, now, power_reading, media, 0, std::nullopt}), base);
  state.monitor = monitor;
  state.monitor.top += 10;
  state.monitor.bottom += 100;
  EXPECT_EQ(frame_key(state, {config, now, power_reading, media, 0, std::nullopt}), base);
  state.monitor = monitor;
}

TEST_F(TickTest, TheFrameKeyTakesTheShelfVersionWithoutCopyingTheShelf) {
  auto shelf = std::make_unique<ScriptedShelf>();
  ScriptedShelf& scripted = *shelf;
  state.shelf = std::move(shelf);
  const clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
  const uint64_t before = frame_key(state, {config, now, {}, {}, 0, std::nullopt});
  scripted.version_value = 2;
  EXPECT_NE(frame_key(state, {config, now, {}, {}, 0, std::nullopt}), before);
  EXPECT_EQ(scripted.snapshots, 0);
  // Closed, nothing of the shelf is painted, so nothing copies it either.
  point_at(AWAY);
  tick_now();
  tick(milliseconds(40));
  EXPECT_EQ(scripted.snapshots, 0);
}

// An assistant whose answer only a snapshot copies; counts the copies.
class CountingAssistant final : public assistant::AssistantHandle {
 public:
  assistant::AssistantView view;
  mutable int snapshots = 0;
  assistant::AssistantView chat_snapshot() const override {
    ++snapshots;
    return view;
  }
  uint64_t chat_generation() const override { return view.generation; }
  void chat_set_ready() override {}
  void chat_capture_screen() override {}
  assistant::QuickActionResult chat_quick_action(const assistant::QuickAction&, const app::AppConfig&) override {
    return {};
  }
  void chat_new_session() override {}
};

TEST_F(TickTest, TheFrameKeyTakesTheAssistantsGenerationWithoutCopyingTheAnswer) {
  auto assistant = std::make_unique<CountingAssistant>();
  CountingAssistant& counting = *assistant;
  counting.view.answer = std::string(512 * 1024, 'a');
  counting.view.generation = 7;
  state.assistant = std::move(assistant);
  const clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
  const uint64_t before = frame_key(state, {config, now, {}, {}, 0, std::nullopt});
  counting.view.generation = 8;
  EXPECT_NE(frame_key(state, {config, now, {}, {}, 0, std::nullopt}), before);
  EXPECT_EQ(counting.snapshots, 0);
  // Closed, no frame of the idle notch copies the answer.
  point_at(AWAY);
  tick_now();
  tick(milliseconds(40));
  EXPECT_EQ(counting.snapshots, 0);
}

// The timer's text in the pill moves once a second: the key follows the second shown, not its
// fractions, counting down and as a stopwatch.
TEST_F(TickTest, TheFrameKeyFollowsTheTimersShownSecond) {
  const clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
  auto key_at = [&](double elapsed) {
    state.timer.elapsed = elapsed;
    return frame_key(state, {config, now, {}, {}, 0, std::nullopt});
  };
  for (const clock::TimerMode mode : {clock::TimerMode::Focus, clock::TimerMode::Stopwatch}) {
    state.timer.mode = mode;
    state.timer.duration = 1500;
    EXPECT_EQ(key_at(10.2), key_at(10.9));
    EXPECT_NE(key_at(10.9), key_at(11.1));
    EXPECT_NE(key_at(10.2), key_at(70.2)) << "another minute";
  }
}

TEST_F(TickTest, ANewTrackIsAskedForOnceAndItsStoredLyricsShowPinnedInThePill) {
  auto [tx, rx] = unbounded_channel<media::LyricsRequest>();
  auto cache = std::make_shared<media::LyricsState>();
  auto generation = std::make_shared<media::LyricsGeneration>(0);
  const std::shared_ptr<const Clock> lyric_clock(std::shared_ptr<void>{}, &clock);  // not owned
  state.lyrics = std::make_unique<media::CachedLyrics>(std::move(tx), cache, generation, lyric_clock);
  auto source = std::make_shared<ScriptedMedia>();
  source->snapshot.has_session = true;
  source->snapshot.playing = true;
  source->snapshot.title = "Lagu";
  source->snapshot.artist = "Band";
  source->snapshot.position = 10;
  source->snapshot.updated_at = clock.now();
  state.media = source;
  state.lyrics_pinned = true;
  point_at(AWAY);

  // The tick's two lookups and every painter's: one request.
  tick_now();
  tick(milliseconds(16));
  int sent = 0;
  while (rx.try_recv()) ++sent;
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(factory->last()->find_text("kata"), nullptr);

  // The worker's answer changes the frame key; the next tick paints the line due now (10 s plus the
  // configured 0.45 s).
  const clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
  const uint64_t before = frame_key(state, {config, now, {}, source->snapshot, 10, std::nullopt});
  media::store_lyrics(*cache, *generation, media::lyrics_cache_key("Lagu", "Band"),
                      media::LyricsFound{{{{0.0, "awal"}, {9.0, "kata di sini"}, {20.0, "nanti"}}, true}});
  EXPECT_NE(frame_key(state, {config, now, {}, source->snapshot, 10, std::nullopt}), before);
  factory->last()->reset();
  tick(milliseconds(16));
  EXPECT_EQ(factory->last()->texts(), (std::vector<std::string>{"kata", "di", "sini"}));
  EXPECT_FALSE(rx.try_recv());
}

TEST_F(TickTest, TheSmartSyncHearsTheTrackWithSyncedLyricsOnlyWhilePlayingAndSwitchedOn) {
  auto [tx, rx] = unbounded_channel<media::LyricsRequest>();
  auto cache = std::make_shared<media::LyricsState>();
  auto generation = std::make_shared<media::LyricsGeneration>(0);
  const std::shared_ptr<const Clock> shared_clock(std::shared_ptr<void>{}, &clock);  // not owned
  state.lyrics = std::make_unique<media::CachedLyrics>(std::move(tx), cache, generation, shared_clock);
  media::store_lyrics(*cache, *generation, media::lyrics_cache_key("Lagu", "Band"),
                      media::LyricsFound{{{{1.0, "awal lagu"}, {9.0, "kata di sini"}}, true}});
  auto audio = std::make_shared<media::SmartLyricsAudio>();
  auto estimator = std::make_unique<media::SmartLyricsEstimator>(audio, shared_clock);
  const media::SmartLyricsEstimator& sync = *estimator;
  state.smart_sync = std::move(estimator);
  auto source = std::make_shared<ScriptedMedia>();
  source->snapshot = {.title = "Lagu", .artist = "Band", .updated_at = clock.now(), .position = 10,
                      .has_session = true, .playing = true};
  state.media = source;
  point_at(AWAY);

  // Playing with synced lines: the capture is on and each published frame is taken at the
  // position the tick estimates.
  for (int i = 0; i < 3; ++i) {
    audio->publish({clock.now(), 0.5f, 0});
    tick(milliseconds(50));
  }
  EXPECT_TRUE(audio->enabled.load());
  EXPECT_EQ(sync.key(), "lagu|band");
  EXPECT_EQ(sync.frame_count(), 3u);
  EXPECT_NEAR(sync.last_position(), 10.15, 1e-9);

  // Paused: off, the frames kept.
  source->snapshot.playing = false;
  tick(milliseconds(50));
  EXPECT_FALSE(audio->enabled.load());
  EXPECT_EQ(sync.frame_count(), 3u);

  // Switched off in the settings: as without a track, so the frames (and the offset) go.
  source->snapshot.playing = true;
  config.lyrics_smart_sync = false;
  tick(milliseconds(50));
  EXPECT_FALSE(audio->enabled.load());
  EXPECT_EQ(sync.frame_count(), 0u);
  EXPECT_EQ(sync.offset_secs(), 0.0);

  // Back on: the same track's windows were kept, the capture runs again.
  config.lyrics_smart_sync = true;
  tick(milliseconds(50));
  EXPECT_TRUE(audio->enabled.load());
  EXPECT_EQ(sync.windows().size(), 2u);
}

}  // namespace
}  // namespace qn::notch
