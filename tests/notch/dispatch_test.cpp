// The input dispatch with hand-filled hit rectangles, pages that take presses inside rectangles the
// test gives them, and fake services: the press gate and order, arrows, dots, wheel, swipe, the
// volume slider, the drag out and the stuck button. (The chat page's keys, paste and focus are in
// chat_page_test.cpp.)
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
  TestClock clock;
  float expand = 1;
  app::WheelSums wheel;
  std::optional<bool> button_down = true;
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

}  // namespace
}  // namespace qn::notch
