// The input dispatch with hand-filled hit rectangles, pages that take presses inside rectangles the
// test gives them, and fake services: the press gate and order, arrows, dots, wheel, swipe, the
// volume slider, the drag out, the stuck button and the chat keys with copy and paste.
#include "notch/dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "notch/pages/chat_page.h"
#include "notch/pages/media_page.h"
#include "notch/pages/shelf_page.h"
#include "notch/state.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_window_system.h"
#include "support/temp_dir.h"

namespace qn::notch {
namespace {

namespace fs = std::filesystem;
using app::PageKind;

class FakeVolume final : public media::VolumeEndpoint {
 public:
  struct Set {
    float level;
    bool unmute;
    bool operator==(const Set&) const = default;
  };
  media::MasterVolume device{0.3f, true};
  std::vector<Set> sets;
  int toggles = 0;
  media::MasterVolume read_master_volume() override { return device; }
  void set_master_volume(float level, bool unmute) override {
    sets.push_back({level, unmute});
    device.level = level;
    if (unmute) device.muted = false;
  }
  void toggle_mute() override {
    ++toggles;
    device.muted = !device.muted;
  }
};

class ScriptedAssistant final : public assistant::AssistantHandle {
 public:
  assistant::AssistantView view;
  std::vector<assistant::QuickAction> actions;
  bool clear_input = true;
  assistant::AssistantView chat_snapshot() const override { return view; }
  void chat_set_ready() override {}
  void chat_capture_screen() override {}
  assistant::QuickActionResult chat_quick_action(const assistant::QuickAction& action, const app::AppConfig&) override {
    actions.push_back(action);
    return {clear_input};
  }
  void chat_new_session() override {}
};

// The controls a test gives a page: a press inside one is taken (and handed to `on_press`), any
// other press is not.
struct Controls {
  std::vector<Rect> controls;
  std::vector<gfx::Point> taken;
  std::function<void(NotchState&, const PagePress&)> on_press;
  bool take(NotchState& state, const PagePress& press) {
    for (const Rect& r : controls) {
      if (!r.contains(press.at)) continue;
      taken.push_back(press.at);
      if (on_press) on_press(state, press);
      return true;
    }
    return false;
  }
};

// A page whose presses go to the test's controls and that draws nothing. Everything else is the
// base page's: none for a plain Page; the media page's slider, the shelf page's drag candidate and
// the chat page's wheel and keys for those.
template <class Base>
class ControlPage final : public Base, public Controls {
 public:
  gfx::Status paint(const NotchState&, TextContext&, gfx::Canvas&, const PageArgs&, float, float) override {
    return {};
  }
  bool press(NotchState& state, const PagePress& press) override { return take(state, press); }
};

template <class Base>
std::shared_ptr<Page> control_page(Controls*& controls) {
  auto page = std::make_shared<ControlPage<Base>>();
  controls = page.get();
  return page;
}

// Where the indicator and the test pages put their controls.
constexpr Rect PREV_ARROW{100, 200, 120, 220};
constexpr Rect NEXT_ARROW{440, 200, 460, 220};
Rect dot(size_t i) { return {250.0f + 12.0f * static_cast<float>(i), 205, 258.0f + 12.0f * static_cast<float>(i), 215}; }
constexpr gfx::Point NOWHERE{300, 120};  // on the panel, on no control
gfx::Point centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    PageTable table;
    for (size_t k = 0; k < page_of.size(); ++k) {
      const auto kind = static_cast<PageKind>(k);
      std::shared_ptr<Page> made = kind == PageKind::Media     ? control_page<MediaPage>(page_of[k])
                                   : kind == PageKind::Shelf   ? control_page<ShelfPage>(page_of[k])
                                   : kind == PageKind::OrvexAi ? control_page<ChatPage>(page_of[k])
                                                               : control_page<Page>(page_of[k]);
      table.set(kind, std::move(made));
    }
    s.pages = table;
    auto a = std::make_unique<ScriptedAssistant>();
    assistant = a.get();
    s.assistant = std::move(a);
    s.hwnd = &window;
    indicator(pages.size());
  }

  // The indicator as its painter leaves it for `n` pages.
  void indicator(size_t n) {
    s.page_arrows.prev = PREV_ARROW;
    s.page_arrows.next = NEXT_ARROW;
    s.page_dot_hits.clear();
    for (size_t i = 0; i < n; ++i) s.page_dot_hits.push_back(dot(i));
  }
  Controls& page(PageKind kind) { return *page_of[static_cast<size_t>(kind)]; }

  void press(gfx::Point at) {
    auto in = cell.try_borrow();
    in->pressed = 1;
    in->press_pos = at;
    in->button_held = true;
  }
  void move(gfx::Point at) {
    auto in = cell.try_borrow();
    in->moved = 1;
    in->move_pos = at;
  }
  void release(gfx::Point at) {
    auto in = cell.try_borrow();
    in->released = 1;
    in->release_pos = at;
    in->button_held = false;
  }
  void keys(std::initializer_list<uint16_t> codes) {
    auto in = cell.try_borrow();
    for (const uint16_t code : codes) in->keyboard.emplace_back(KeyInput{code, control});
  }
  void type(std::u32string_view text) {
    auto in = cell.try_borrow();
    for (const char32_t c : text) in->keyboard.emplace_back(CharInput{static_cast<uint32_t>(c)});
  }
  bool button_held() { return cell.try_borrow()->button_held; }

  void run() {
    const std::optional<size_t> current = s.page < pages.size() ? std::optional(s.page) : std::nullopt;
    const InputContext ctx{pages, current, expand > 0.18f, expand, std::exchange(wheel, {}), button_down,
                           clock.now()};
    InputEnv env{cell, volume, clipboard, drag_out};
    dispatch_input(s, config, ctx, env);
  }
  void click(gfx::Point at) {
    press(at);
    run();
  }
  void swipe(float from_x, float to_x) {
    press({from_x, 120});
    run();
    release({to_x, 125});
    run();
  }
  void focus_chat_page() {
    s.page = chat_index;
    chat_state(s).chat_focused = true;
  }
  // On the focused chat page, one tick of a Control+V whose read the clipboard leaves open (it
  // would answer with `held`) and of `text` typed after it.
  void paste_unanswered_then_type(std::string held, std::u32string_view text) {
    focus_chat_page();
    clipboard.answer_at_once = false;
    clipboard.held = std::move(held);
    control = true;
    keys({'V'});
    type(text);
    run();
  }

  NotchState s;
  app::AppConfig config;
  std::vector<PageKind> pages{PageKind::ClockCalendar, PageKind::Media, PageKind::Shelf, PageKind::OrvexAi};
  static constexpr size_t media_index = 1, shelf_index = 2, chat_index = 3;
  NotchInputCell cell;
  FakeVolume volume;
  platform::FakeClipboard clipboard;
  std::vector<fs::path> dragged;
  StartDragOut drag_out = [this](const fs::path& p) { dragged.push_back(p); };
  std::array<Controls*, app::PAGE_KIND_COUNT> page_of{};
  ScriptedAssistant* assistant = nullptr;
  std::shared_ptr<platform::FakeWindowRecord> window_record = std::make_shared<platform::FakeWindowRecord>();
  platform::FakeNotchWindow window{window_record, 0x400001};
  TestClock clock;
  float expand = 1;
  app::WheelSums wheel;
  std::optional<bool> button_down = true;
  bool control = false;  // Control held with the keys that keys() records
};

// --- The press gate and the order of the shared controls.

TEST_F(DispatchTest, APressCountsOnlyOnceThePanelIsHalfOpen) {
  for (const float e : {0.4f, 0.49f, 0.5f, 1.0f}) {
    s.page = 0;
    s.swipe_pressed = 0;
    expand = e;
    click(centre(NEXT_ARROW));
    EXPECT_EQ(s.page, e >= 0.5f ? 1u : 0u) << e;
    EXPECT_EQ(s.swipe_pressed, 0u) << "a press not counted starts nothing either: " << e;
  }
}

TEST_F(DispatchTest, ArrowsWrapAtBothEnds) {
  struct Case {
    size_t from;
    Rect arrow;
    size_t to;
  };
  for (const Case c : {Case{0, PREV_ARROW, 3}, Case{1, PREV_ARROW, 0}, Case{2, NEXT_ARROW, 3},
                       Case{3, NEXT_ARROW, 0}}) {
    s.page = c.from;
    click(centre(c.arrow));
    EXPECT_EQ(s.page, c.to) << "from " << c.from;
  }
  // The arrows' edges count.
  s.page = 0;
  click({NEXT_ARROW.right, NEXT_ARROW.bottom});
  EXPECT_EQ(s.page, 1u);
}

TEST_F(DispatchTest, ArrowsBeforeDotsBeforeThePageBeforeTheSwipe) {
  // One spot under an arrow, a dot and a control of the current page: each layer taken away in turn
  // hands the press to the next one.
  const gfx::Point at{255, 210};
  s.page_arrows.next = {250, 200, 260, 220};
  page(PageKind::Media).controls = {{240, 190, 270, 230}};
  s.page = media_index;

  click(at);
  EXPECT_EQ(s.page, 2u) << "the arrow";
  EXPECT_TRUE(page(PageKind::Media).taken.empty());

  s.page = media_index;
  s.page_arrows.next = NEXT_ARROW;
  click(at);
  EXPECT_EQ(s.page, 0u) << "the first dot";
  EXPECT_TRUE(page(PageKind::Media).taken.empty());

  s.page = media_index;
  s.page_dot_hits.clear();
  click(at);
  EXPECT_EQ(s.page, media_index);
  EXPECT_EQ(page(PageKind::Media).taken, (std::vector<gfx::Point>{at})) << "the page's control";
  EXPECT_EQ(s.swipe_pressed, 0u);

  page(PageKind::Media).controls.clear();
  click(at);
  EXPECT_EQ(s.swipe_pressed, 1u) << "nothing took it: a swipe starts";
  EXPECT_EQ(s.swipe_start, at);
}

TEST_F(DispatchTest, OnlyTheCurrentPageGetsThePressAndAPageOutOfRangeGetsNone) {
  page(PageKind::Media).controls = {{0, 0, 560, 264}};
  page(PageKind::Shelf).controls = {{0, 0, 560, 264}};
  s.page = shelf_index;
  click(NOWHERE);
  EXPECT_TRUE(page(PageKind::Media).taken.empty());
  EXPECT_EQ(page(PageKind::Shelf).taken.size(), 1u);

  s.page = 9;
  click(NOWHERE);
  EXPECT_EQ(page(PageKind::Shelf).taken.size(), 1u);
  EXPECT_EQ(s.swipe_pressed, 1u);
}

TEST_F(DispatchTest, ThePageHandlerGetsThePointTheTimeTheConfigurationAndTheServices) {
  std::optional<gfx::Point> at;
  std::optional<Instant> when;
  page(PageKind::Media).controls = {{0, 0, 560, 264}};
  page(PageKind::Media).on_press = [&](NotchState& state, const PagePress& p) {
    at = p.at;
    when = p.now;
    EXPECT_EQ(&p.config, &config);
    EXPECT_EQ(&p.volume, &volume);
    EXPECT_EQ(&p.clipboard, &clipboard);
    EXPECT_EQ(&state, &s);
  };
  s.page = media_index;
  click({333, 44});
  EXPECT_EQ(at, (gfx::Point{333, 44}));
  EXPECT_EQ(when, clock.now());
}

TEST_F(DispatchTest, DotsChooseTheirPageOnlyBelowThePageCount) {
  s.page_dot_hits.push_back(dot(4));  // a stale fifth dot
  click(centre(dot(2)));
  EXPECT_EQ(s.page, 2u);
  click(centre(dot(4)));
  EXPECT_EQ(s.page, 2u);
  EXPECT_EQ(s.swipe_pressed, 1u);
}

TEST_F(DispatchTest, WithOnePageArrowsDotsWheelAndSwipeDoNothing) {
  pages = {PageKind::Media};
  indicator(1);
  click(centre(NEXT_ARROW));
  click(centre(PREV_ARROW));
  click(centre(dot(0)));
  wheel = {-120, 0};
  run();
  wheel = {0, 120};
  run();
  swipe(300, 200);
  swipe(200, 300);
  EXPECT_EQ(s.page, 0u);
}

// --- The wheel.

TEST_F(DispatchTest, TheWheelPagesWithoutWrappingAndTheTiltWinsOverTheTurn) {
  struct Case {
    size_t from;
    app::WheelSums sums;
    size_t to;
  };
  const Case cases[] = {
      {0, {-120, 0}, 1},   // toward the user: the next page
      {1, {120, 0}, 0},    // away: the previous one
      {3, {-120, 0}, 3},   // the last page stays
      {0, {240, 0}, 0},    // so does the first
      {1, {0, 120}, 2},    // tilted right: the next page
      {1, {0, -120}, 0},   // left: the previous one
      {1, {-120, -120}, 0},  // both: the tilt decides
      {2, {-1, 0}, 3},     // any amount pages, once
  };
  for (const Case& c : cases) {
    s.page = c.from;
    wheel = c.sums;
    run();
    EXPECT_EQ(s.page, c.to) << "from " << c.from << " V " << c.sums.vertical << " H " << c.sums.horizontal;
  }
}

TEST_F(DispatchTest, TheWheelDoesNothingWhileThePanelIsClosed) {
  expand = 0.18f;
  wheel = {-120, 0};
  run();
  EXPECT_EQ(s.page, 0u);
}

TEST_F(DispatchTest, OverAScrollableAnswerTheWheelScrolls26PixelsPerNotchThenPagesAtTheEnd) {
  s.page = chat_index;
  chat_state(s).hits.scroll_area = {70, 60, 490, 200};
  s.cursor_known = 1;
  s.cursor_pos = {280, 130};
  chat_state(s).chat_scroll_max = 400;

  wheel = {-120, 0};  // one notch
  run();
  EXPECT_FLOAT_EQ(chat_state(s).chat_scroll, 26);
  wheel = {-30, 0};  // a quarter notch of a finer wheel
  run();
  EXPECT_FLOAT_EQ(chat_state(s).chat_scroll, 32.5f);
  for (int notch = 0; notch < 15; ++notch) {
    wheel = {-120, 0};
    run();
  }
  EXPECT_FLOAT_EQ(chat_state(s).chat_scroll, 400);  // clamped at the end
  EXPECT_EQ(s.page, chat_index);
  wheel = {-120, 0};  // at the end: the wheel pages (the chat is the last page: it stays)
  run();
  EXPECT_EQ(s.page, chat_index);
  EXPECT_FLOAT_EQ(chat_state(s).chat_scroll, 400);
  wheel = {120, 0};
  run();
  EXPECT_FLOAT_EQ(chat_state(s).chat_scroll, 374);
  for (int notch = 0; notch < 15; ++notch) {
    wheel = {120, 0};
    run();
  }
  EXPECT_FLOAT_EQ(chat_state(s).chat_scroll, 0);
  EXPECT_EQ(s.page, chat_index);
  wheel = {120, 0};  // at the top: the previous page
  run();
  EXPECT_EQ(s.page, shelf_index);
}

TEST_F(DispatchTest, TheAnswerScrollsOnlyUnderThePointerAndOnlyWhenItIsLongEnough) {
  struct Case {
    const char* what;
    std::function<void(NotchState&)> change;
  };
  const Case cases[] = {
      {"pointer outside the area", [](NotchState& st) { st.cursor_pos = {20, 20}; }},
      {"pointer unknown", [](NotchState& st) { st.cursor_known = 0; }},
      {"nothing to scroll", [](NotchState& st) { chat_state(st).chat_scroll_max = 1; }},
      {"a tilt only", [](NotchState&) {}},
  };
  for (const Case& c : cases) {
    s.page = chat_index;
    chat_state(s).hits.scroll_area = {70, 60, 490, 200};
    s.cursor_known = 1;
    s.cursor_pos = {280, 130};
    chat_state(s).chat_scroll = 100;
    chat_state(s).chat_scroll_max = 400;
    c.change(s);
    wheel = std::string_view(c.what) == "a tilt only" ? app::WheelSums{0, -120} : app::WheelSums{120, 0};
    run();
    EXPECT_FLOAT_EQ(chat_state(s).chat_scroll, 100) << c.what;
    EXPECT_EQ(s.page, shelf_index) << c.what;
  }
}

// --- Swipes.

TEST_F(DispatchTest, ASwipePagesBeyond32PixelsAndNeverWraps) {
  struct Case {
    size_t from;
    float dx;
    size_t to;
  };
  const Case cases[] = {
      {1, -33, 2}, {1, -32, 1}, {1, 32, 1}, {1, 33, 0}, {3, -40, 3}, {0, 40, 0}, {0, -300, 1},
  };
  for (const Case& c : cases) {
    s.page = c.from;
    swipe(300, 300 + c.dx);
    EXPECT_EQ(s.page, c.to) << "from " << c.from << " dx " << c.dx;
    EXPECT_EQ(s.swipe_pressed, 0u);
  }
}

TEST_F(DispatchTest, APressAndReleaseInOneTickIsJudgedAsASwipe) {
  s.page = 1;
  press({300, 100});
  release({250, 100});
  run();
  EXPECT_EQ(s.page, 2u);
}

// --- The volume slider.

TEST_F(DispatchTest, TheSliderSetsTheShownLevelClearsTheMuteAndUnmutesTheDeviceOnlyAbove5Thousandths) {
  media_page_state(s).hits.volume = {300, 180, 400, 190};
  struct Case {
    float x;
    float level;
    bool unmute;
  };
  for (const Case c : {Case{300, 0, false}, Case{290, 0, false}, Case{300.5f, 0.005f, false},
                       Case{300.6f, 0.006f, true}, Case{350, 0.5f, true}, Case{420, 1, true}}) {
    volume.sets.clear();
    s.volume_muted = true;
    set_volume_from_x(s, c.x, volume);
    EXPECT_NEAR(s.volume_level, c.level, 1e-5) << c.x;
    EXPECT_FALSE(s.volume_muted) << c.x;
    ASSERT_EQ(volume.sets.size(), 1u);
    EXPECT_NEAR(volume.sets[0].level, c.level, 1e-5) << c.x;
    EXPECT_EQ(volume.sets[0].unmute, c.unmute) << c.x;
  }
  // A slider of no width still gives a level.
  media_page_state(s).hits.volume = {300, 180, 300, 190};
  set_volume_from_x(s, 300.5f, volume);
  EXPECT_FLOAT_EQ(s.volume_level, 0.5f);
}

TEST_F(DispatchTest, APressOnTheSliderDragsItUntilTheRelease) {
  media_page_state(s).hits.volume = {300, 180, 400, 190};
  page(PageKind::Media).controls = {media_page_state(s).hits.volume};
  page(PageKind::Media).on_press = [](NotchState& st, const PagePress& p) { start_volume_drag(st, p.at.x, p.volume); };
  s.page = media_index;
  click({320, 185});
  EXPECT_TRUE(s.volume_dragging);
  EXPECT_FLOAT_EQ(s.volume_level, 0.2f);
  move({380, 240});  // below the slider: only x counts
  run();
  EXPECT_FLOAT_EQ(s.volume_level, 0.8f);
  release({390, 240});
  run();
  EXPECT_FALSE(s.volume_dragging);
  EXPECT_FLOAT_EQ(volume.device.level, 0.8f);
  EXPECT_EQ(s.swipe_pressed, 0u) << "the slider took the press";
  EXPECT_EQ(s.page, media_index);
}

TEST_F(DispatchTest, TheMuteFlipsTheDeviceAndShowsItsVolume) {
  volume.device = {0.42f, false};
  toggle_master_mute(s, volume);
  EXPECT_EQ(volume.toggles, 1);
  EXPECT_FLOAT_EQ(s.volume_level, 0.42f);
  EXPECT_TRUE(s.volume_muted);
}

// --- The drag out.

TEST_F(DispatchTest, APressedShelfFileLeavesInADragAfter6PixelsNot5) {
  test::TempDir dir;
  const fs::path file = dir.path() / "foto.jpg";
  std::ofstream(file) << "jpg";
  for (const float travel : {5.0f, 6.0f}) {
    dragged.clear();
    shelf_page_state(s).drag_candidate = {{200, 100}, file};
    press({200, 100});
    run();
    move({200 + travel * 0.6f, 100 + travel * 0.8f});  // straight-line distance `travel`
    run();
    if (travel < 6) {
      EXPECT_TRUE(dragged.empty());
      EXPECT_TRUE(shelf_page_state(s).drag_candidate.path) << "still armed";
      EXPECT_TRUE(button_held());
      release({203, 104});
      run();
      EXPECT_FALSE(shelf_page_state(s).drag_candidate.path) << "the release disarms it";
    } else {
      EXPECT_EQ(dragged, (std::vector<fs::path>{file}));
      EXPECT_FALSE(shelf_page_state(s).drag_candidate.path);
      EXPECT_FALSE(button_held()) << "no more moves for this press";
    }
  }
}

TEST_F(DispatchTest, AFileGoneFromTheDiskStartsNoDragAndIsForgotten) {
  shelf_page_state(s).drag_candidate = {{200, 100}, fs::path("/nonexistent/quartznook/foto.jpg")};
  press({200, 100});
  run();
  move({220, 100});
  run();
  EXPECT_TRUE(dragged.empty());
  EXPECT_FALSE(shelf_page_state(s).drag_candidate.path);
}

// --- A button found up with no release recorded.

TEST_F(DispatchTest, AButtonReleasedOutsideTheWindowEndsThePressWithoutJudgingItsSwipe) {
  s.page = 1;
  press({300, 120});
  run();
  ASSERT_EQ(s.swipe_pressed, 1u);
  s.volume_dragging = true;
  media_page_state(s).hits.volume = {300, 180, 400, 190};
  shelf_page_state(s).drag_candidate = {{300, 120}, fs::path("/tmp")};
  move({200, 120});  // recorded before the button came up far away
  button_down = false;
  run();
  EXPECT_EQ(s.page, 1u) << "no swipe judgement";
  EXPECT_EQ(s.swipe_pressed, 0u);
  EXPECT_FALSE(s.volume_dragging);
  EXPECT_TRUE(volume.sets.empty()) << "the slider did not move";
  EXPECT_TRUE(dragged.empty()) << "no drag out";
  EXPECT_FALSE(shelf_page_state(s).drag_candidate.path);
  EXPECT_FALSE(button_held());
}

// A quick swipe whose release the pointer query saw before the events brought it: the press
// stands until the release is read on the next tick, and the swipe pages.
TEST_F(DispatchTest, APressWhoseReleaseIsNotReadYetWaitsForIt) {
  s.page = 1;
  press({300, 120});
  move({280, 120});
  button_down = false;
  run();
  EXPECT_EQ(s.swipe_pressed, 1u);
  release({250, 120});
  run();
  EXPECT_EQ(s.page, 2u);
  EXPECT_EQ(s.swipe_pressed, 0u);
}

TEST_F(DispatchTest, APointerThatCannotBeReadEndsNothing) {
  press({300, 120});
  button_down = std::nullopt;
  run();
  EXPECT_EQ(s.swipe_pressed, 1u);
  EXPECT_TRUE(button_held());
}

// --- The chat keys.

TEST_F(DispatchTest, OffTheChatPageTheFocusEndsAndTheKeysGoNowhere) {
  s.page = 0;
  chat_state(s).chat_focused = true;
  window_record->activatable = true;
  keys({'A'});
  type(U"a");
  run();
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_FALSE(window_record->activatable);
  EXPECT_TRUE(chat_state(s).chat_input.empty());
  EXPECT_TRUE(cell.try_borrow()->keyboard.empty()) << "the record is emptied all the same";

  // On the chat page without the focus too.
  s.page = chat_index;
  type(U"a");
  run();
  EXPECT_TRUE(chat_state(s).chat_input.empty());
}

TEST_F(DispatchTest, AnArrowAwayFromTheChatEndsItsFocusInTheSameTick) {
  focus_chat_page();
  click(centre(PREV_ARROW));
  EXPECT_EQ(s.page, shelf_index);
  EXPECT_FALSE(chat_state(s).chat_focused);
}

TEST_F(DispatchTest, TypingAppendsCharactersUpTo280AndSkipsControls) {
  focus_chat_page();
  type(U"h\u00e9\u0007\u0085\U0001F600!");
  run();
  EXPECT_EQ(chat_state(s).chat_input, "h\u00e9\U0001F600!");

  chat_state(s).chat_input = std::string(278, 'x');
  type(U"\U0001F600\U0001F600\U0001F600");
  run();
  EXPECT_EQ(chat_state(s).chat_input, std::string(278, 'x') + "\U0001F600\U0001F600") << "280 characters, not bytes";
}

TEST_F(DispatchTest, BackspaceRemovesOneWholeCharacter) {
  focus_chat_page();
  chat_state(s).chat_input = "a\u00e9\U0001F600";
  keys({platform::KEY_BACKSPACE});
  run();
  EXPECT_EQ(chat_state(s).chat_input, "a\u00e9");
  keys({platform::KEY_BACKSPACE, platform::KEY_BACKSPACE, platform::KEY_BACKSPACE});
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
}

TEST_F(DispatchTest, ReturnSubmitsTheInputWithTheTogglesAndEmptiesItWhenTheAssistantSaysSo) {
  focus_chat_page();
  chat_state(s).chat_input = "2+2";
  chat_state(s).translate_mode = true;
  chat_state(s).translate_target = 3;
  chat_state(s).web_search = true;
  assistant->clear_input = false;
  keys({platform::KEY_RETURN});
  run();
  ASSERT_EQ(assistant->actions.size(), 1u);
  EXPECT_EQ(assistant->actions[0].input, "2+2");
  EXPECT_TRUE(assistant->actions[0].translate_mode);
  EXPECT_EQ(assistant->actions[0].translate_target, 3u);
  EXPECT_TRUE(assistant->actions[0].web_search);
  EXPECT_EQ(chat_state(s).chat_input, "2+2");

  assistant->clear_input = true;
  keys({platform::KEY_RETURN});
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
}

TEST_F(DispatchTest, EscapeEndsTheFocusButCharactersOfTheSameTickStillArrive) {
  focus_chat_page();
  window_record->activatable = true;
  keys({platform::KEY_ESCAPE});
  type(U"ok");
  run();
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_FALSE(window_record->activatable);
  EXPECT_EQ(chat_state(s).chat_input, "ok");
  type(U"no");
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok");
}

TEST_F(DispatchTest, ControlCCopiesTheAnswerOnlyWithAnEmptyInput) {
  focus_chat_page();
  assistant->view.answer = "Empat.";
  control = true;
  chat_state(s).chat_input = "draft";
  keys({'C'});
  run();
  EXPECT_TRUE(clipboard.sets.empty());
  EXPECT_FALSE(chat_state(s).copied_at);

  chat_state(s).chat_input.clear();
  clipboard.refuse_set = true;  // the copy's own outcome is not looked at
  keys({'C'});
  run();
  EXPECT_EQ(clipboard.sets, (std::vector<std::string>{"Empat."}));
  EXPECT_EQ(chat_state(s).copied_at, clock.now());

  // Without Control, or without an answer, nothing.
  chat_state(s).copied_at.reset();
  control = false;
  keys({'C'});
  run();
  control = true;
  assistant->view.answer.clear();
  keys({'C'});
  run();
  EXPECT_EQ(clipboard.sets.size(), 1u);
  EXPECT_FALSE(chat_state(s).copied_at);
}

TEST_F(DispatchTest, ControlVAsksForTheTextAndAppendsItOnceItHasCome) {
  focus_chat_page();
  control = true;
  clipboard.answer_at_once = false;
  clipboard.held = "halo\r\ndunia";
  chat_state(s).chat_input = "> ";
  keys({'V'});
  run();
  EXPECT_EQ(clipboard.requests, 1);
  EXPECT_EQ(chat_state(s).chat_input, "> ") << "nothing waits for the clipboard";
  run();
  EXPECT_EQ(chat_state(s).chat_input, "> ");
  clipboard.answer_now();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "> halo  dunia");
}

TEST_F(DispatchTest, APasteOf10000CharactersAppends280WithLineBreaksAsSpaces) {
  focus_chat_page();
  control = true;
  std::string big;
  for (int i = 0; i < 10000; ++i) big += (i % 10 == 9) ? '\n' : static_cast<char>('a' + i % 7);
  clipboard.held = big;
  keys({'V'});
  run();
  run();  // the tick after the answer came
  ASSERT_EQ(chat_state(s).chat_input.size(), 280u);
  EXPECT_EQ(chat_state(s).chat_input.substr(0, 10), "abcdefgab ");
  EXPECT_EQ(chat_state(s).chat_input.find('\n'), std::string::npos);

  // Into a full input: nothing changes.
  const std::string full = chat_state(s).chat_input;
  keys({'V'});
  run();
  run();
  EXPECT_EQ(clipboard.requests, 2);
  EXPECT_EQ(chat_state(s).chat_input, full);
}

TEST_F(DispatchTest, AnAnswerThatComesAfterTheFocusEndedIsDropped) {
  focus_chat_page();
  control = true;
  clipboard.answer_at_once = false;
  clipboard.held = "late";
  keys({'V'});
  run();
  chat_state(s).chat_focused = false;
  clipboard.answer_now();
  run();
  chat_state(s).chat_focused = true;
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
}

TEST_F(DispatchTest, OneTicksKeysAndCharactersApplyInTheOrderTheyCame) {
  focus_chat_page();
  // Typed quickly and sent in one frame: the whole question goes, the input is left empty.
  type(U"siapa kamu sebenarnya");
  keys({platform::KEY_RETURN});
  type(U"lagi");
  run();
  ASSERT_EQ(assistant->actions.size(), 1u);
  EXPECT_EQ(assistant->actions[0].input, "siapa kamu sebenarnya");
  EXPECT_EQ(chat_state(s).chat_input, "lagi") << "what came after Return stays for the next question";

  // A Backspace takes the character typed just before it, and a full input takes characters again
  // once one is gone.
  chat_state(s).chat_input.clear();
  type(U"ab");
  keys({platform::KEY_BACKSPACE});
  type(U"c");
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ac");
  chat_state(s).chat_input = std::string(280, 'x');
  type(U"y");
  keys({platform::KEY_BACKSPACE});
  type(U"z");
  run();
  EXPECT_EQ(chat_state(s).chat_input, std::string(279, 'x') + "z");
}

TEST_F(DispatchTest, ControlComesWithEachKey) {
  focus_chat_page();
  clipboard.held = "x";
  assistant->view.answer = "Empat.";
  keys({'V', 'C'});  // pressed without Control: letters, no paste and no copy
  control = true;
  keys({'C'});
  run();
  EXPECT_EQ(clipboard.requests, 0);
  EXPECT_EQ(clipboard.sets, (std::vector<std::string>{"Empat."}));
}

TEST_F(DispatchTest, EachPasteIsItsOwnReadAndWhatFollowsItWaitsForItsText) {
  focus_chat_page();
  clipboard.answer_at_once = false;
  clipboard.held = "AB";
  control = true;
  keys({'V'});
  type(U"x");
  keys({'V'});
  type(U"y");
  run();
  EXPECT_EQ(clipboard.requests, 1) << "the second paste waits behind the first";
  EXPECT_EQ(chat_state(s).chat_input, "") << "what was typed after a paste waits for it";
  clipboard.answer_now();
  type(U"z");  // typed while the second paste will be waiting
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ABx");
  EXPECT_EQ(clipboard.requests, 2) << "the second paste reads anew";
  clipboard.held = "CD";
  clipboard.answer_now();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ABxCDyz");
  EXPECT_FALSE(chat_state(s).paste);

  // Return and Escape wait in line too: the pasted text goes with the question, and what came
  // after the Escape still arrives.
  chat_state(s).chat_input = "q: ";
  keys({'V'});
  control = false;
  keys({platform::KEY_RETURN, platform::KEY_ESCAPE});
  type(U"!");
  run();
  EXPECT_TRUE(assistant->actions.empty());
  clipboard.answer_now();
  run();
  ASSERT_EQ(assistant->actions.size(), 1u);
  EXPECT_EQ(assistant->actions[0].input, "q: CD");
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_EQ(chat_state(s).chat_input, "!");
}

TEST_F(DispatchTest, APasteNotAnsweredWithin500msIsGivenUpAndWhatWaitedFollows) {
  paste_unanswered_then_type("terlambat", U"ok");
  clock.advance(std::chrono::milliseconds(499));
  run();
  EXPECT_EQ(chat_state(s).chat_input, "");
  clock.advance(std::chrono::milliseconds(1));
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok");

  // Its answer, when it comes at last, lands nowhere, and is no answer to the next paste either.
  clipboard.answer_now();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok");
  clipboard.answer_at_once = true;
  clipboard.held = " baru";
  keys({'V'});
  run();
  run();
  EXPECT_EQ(chat_state(s).chat_input, "ok baru");
}

TEST_F(DispatchTest, WhenTheChatLosesTheKeyboardAPendingPasteIsGivenUpAndWhatWaitedFollows) {
  paste_unanswered_then_type("teks", U"ab");
  s.page = 0;  // paged away before the clipboard answered
  clipboard.answer_now();
  run();
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_EQ(chat_state(s).chat_input, "ab") << "typed while the chat had the keyboard: kept, without the paste";
  EXPECT_FALSE(chat_state(s).paste);
}

TEST(PasteText, UpToTheFirstZeroUnitAndAtMost4096UnitsWithLoneSurrogatesReplaced) {
  EXPECT_EQ(paste_text(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(paste_text(std::string(5000, 'x')), std::string(4096, 'x'));
  // A character beyond the Basic Multilingual Plane is two units: cut between them, its first half
  // is left unpaired.
  EXPECT_EQ(paste_text(std::string(4095, 'x') + "\U0001F600"), std::string(4095, 'x') + "\uFFFD");
  EXPECT_EQ(paste_text(std::string(4094, 'x') + "\U0001F600"), std::string(4094, 'x') + "\U0001F600");
  EXPECT_EQ(paste_text("bad \xff byte"), "bad \uFFFD byte");
}

TEST(AppendPaste, ControlsSkippedLineBreaksAsSpacesStopsAt280) {
  std::string input;
  append_paste(input, "a\tb\r\nc\x7f" "d\u0090e\u00a0f");
  EXPECT_EQ(input, "ab  cde\u00a0f");
  input = std::string(279, 'x');
  append_paste(input, "\U0001F600\U0001F600");
  EXPECT_EQ(input, std::string(279, 'x') + "\U0001F600");
}

// --- What the pages' handlers share.

TEST_F(DispatchTest, AShelfTextCopiedToTheClipboardRaisesItsPopupOnlyWhenThatWorked) {
  EXPECT_TRUE(copy_shelf_text(s, clipboard, "kode: 1234", clock.now()));
  ASSERT_TRUE(s.hud.event);
  EXPECT_EQ(*s.hud.event, (HudEvent{HudShelfReceived{"Clipboard", "Teks disalin — siap Ctrl+V", 10}}));
  EXPECT_EQ(clipboard.held, "kode: 1234");

  s.hud = {};
  clipboard.refuse_set = true;
  EXPECT_FALSE(copy_shelf_text(s, clipboard, "lagi", clock.now()));
  EXPECT_FALSE(s.hud.event);
}

TEST_F(DispatchTest, TheChatFocusTakesTheWindowOnceAndGivesItBack) {
  focus_chat(s, chat_state(s));
  focus_chat(s, chat_state(s));
  EXPECT_TRUE(chat_state(s).chat_focused);
  EXPECT_TRUE(window_record->activatable);
  EXPECT_EQ(window_record->focus_calls, 1);
  end_chat_focus(s, chat_state(s));
  EXPECT_FALSE(chat_state(s).chat_focused);
  EXPECT_FALSE(window_record->activatable);
}

}  // namespace
}  // namespace qn::notch
