/*
 * Checks how window events become the input record that a tick reads later, and which points the
 * notch takes for itself. Events pass through `notch_wnd_proc` into a `NotchInputCell`, which
 * lends its record to one borrower at a time; while it is lent out, handlers skip their work
 * instead of waiting. `publish_interactive_area` stores the box that `notch_hit_test` uses and
 * sets the matching input region on the window. The take functions hand over what has gathered and
 * leave the record empty. The last tests cover the window's origin, taking the focus and
 * presenting a frame.
 */
#include "notch/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "notch/window_presenter.h"
#include "platform/fake/fake_window_system.h"

namespace qn::notch {
namespace {

using platform::CharTyped;
using platform::DeviceChanged;
using platform::FilesDropped;
using platform::KeyPressed;
using platform::ScreenRect;
using platform::PointerButton;
using platform::PointerMotion;
using platform::ScreenPoint;
using platform::WindowEvent;

// The window at (680, 0) on a 1920-wide monitor, taking input over the collapsed notch box.
constexpr ScreenPoint ORIGIN{680, 0};
// In window coordinates, not screen ones. It is centred in the 560 wide window, with 214 free on
// either side.
constexpr Rect BOX{214, 0, 346, 30};

// The borrow ends with this function. If it lived longer, the hit tests and events that follow
// would find the record taken.
void make_interactive(NotchInputCell& cell, Rect rect = BOX, bool interactive = true) {
  auto in = cell.try_borrow();
  in->window_origin = ORIGIN;
  in->interactive_rect = rect;
  in->interactive = interactive;
}

// Returns a copy, and the borrow is over at the end of the statement, so a test can keep the
// result while it sends more events.
NotchInput copy_of(NotchInputCell& cell) { return *cell.try_borrow(); }

// An event carries the same point twice, relative to the window and to the screen. The two must
// agree, since the hit test works on screen points while the record keeps window points.
PointerButton press_at(int32_t wx, int32_t wy) { return {true, {wx, wy}, {ORIGIN.x + wx, ORIGIN.y + wy}}; }
PointerButton release_at(int32_t wx, int32_t wy) { return {false, {wx, wy}, {ORIGIN.x + wx, ORIGIN.y + wy}}; }
PointerMotion move_to(int32_t wx, int32_t wy) { return {{wx, wy}, {ORIGIN.x + wx, ORIGIN.y + wy}}; }

TEST(NotchInput, StartsWithTheInitialValues) {
  NotchInputCell cell;
  const NotchInput in = copy_of(cell);
  EXPECT_TRUE(in.dropped_paths.empty() && in.keyboard.empty());
  EXPECT_EQ(in.window_origin, (ScreenPoint{0, 0}));
  EXPECT_EQ(in.interactive_rect, (Rect{}));
  EXPECT_EQ(in.pressed + in.moved + in.released, 0u);
  EXPECT_FALSE(in.press_pos || in.move_pos || in.release_pos);
  EXPECT_FALSE(in.interactive || in.button_held);
  EXPECT_EQ(in.device_event, DEVICE_NONE);
}

TEST(NotchInput, TypedCharactersKeptAndDropped) {
  struct Case {
    uint32_t ch;
    bool kept;
  };
  // The values sit on the edges of the dropped ranges: controls below 0x20, 0x7F to 0x9F, the
  // surrogates 0xD800 to 0xDFFF, and anything above 0x10FFFF.
  const Case cases[] = {
      {'a', true},     {0x20, true},     {0xE9, true},      {0xA0, true},      {0xFFFD, true},
      {0x1F600, true},  // beyond the Basic Multilingual Plane: one whole scalar
      {0x10FFFF, true}, {0x1F, false},   {0x08, false},     {0x0D, false},     {0x1B, false},
      {0x7F, false},    {0x9F, false},   {0xD800, false},   {0xDFFF, false},   {0x110000, false},
  };
  for (const auto& c : cases) {
    // A new cell for each case, so that a kept character cannot show up in the next one.
    NotchInputCell cell;
    notch_wnd_proc(cell, CharTyped{c.ch});
    const auto keyboard = copy_of(cell).keyboard;
    if (c.kept) {
      EXPECT_EQ(keyboard, std::vector<KeyboardInput>{CharInput{c.ch}}) << std::hex << c.ch;
    } else {
      EXPECT_TRUE(keyboard.empty()) << std::hex << c.ch;
    }
  }
}

TEST(NotchInput, BackspaceIsAKeyAndNoCharacter) {
  NotchInputCell cell;
  // What a Backspace and then "é" make on the window.
  for (const WindowEvent& e : std::vector<WindowEvent>{KeyPressed{platform::KEY_BACKSPACE}, CharTyped{0x08},
                                                       CharTyped{0xE9}}) {
    notch_wnd_proc(cell, e);
  }
  const NotchInput in = copy_of(cell);
  // The 0x08 that follows the key is dropped as a control character; otherwise one Backspace would
  // be recorded twice.
  EXPECT_EQ(in.keyboard, (std::vector<KeyboardInput>{KeyInput{8, false}, CharInput{0xE9}}));
}

// Keys and characters in one list as they came, each key with the Control it was pressed with:
// the tick replays them in that order.
TEST(NotchInput, KeysAndCharactersKeepTheirOrderAndKeysTheirControl) {
  NotchInputCell cell;
  // 0x16 is the character that comes with Ctrl+V and 0x0D the one that comes with Return. Both are
  // dropped, which leaves the key entries to stand for them.
  for (const WindowEvent& e : std::vector<WindowEvent>{CharTyped{'y'}, KeyPressed{'A', false}, CharTyped{'a'},
                                                       KeyPressed{'V', true}, CharTyped{0x16},
                                                       KeyPressed{platform::KEY_RETURN}, CharTyped{0x0D}}) {
    notch_wnd_proc(cell, e);
  }
  // Characters queued directly go to the end of the same list as those from window events.
  queue_char_input(cell, '!');
  EXPECT_EQ(copy_of(cell).keyboard,
            (std::vector<KeyboardInput>{CharInput{'y'}, KeyInput{'A', false}, CharInput{'a'}, KeyInput{'V', true},
                                        KeyInput{platform::KEY_RETURN, false}, CharInput{'!'}}));
}

TEST(NotchInput, HitTestTable) {
  struct Case {
    const char* name;
    Rect rect;
    bool interactive;
    ScreenPoint window_point;
    HitTest expected;
  };
  // All four edges belong to the box, so x = 346 is inside and 347 is not. Fractions are not
  // rounded: 213 lies left of 213.5 and misses. With a NaN edge the point counts as outside, as
  // comparisons with NaN are false.
  const Case cases[] = {
      {"inside", BOX, true, {280, 15}, HitTest::Client},
      {"outside left", BOX, true, {100, 15}, HitTest::Transparent},
      {"below", BOX, true, {280, 31}, HitTest::Transparent},
      {"left edge", BOX, true, {214, 0}, HitTest::Client},
      {"right bottom corner", BOX, true, {346, 30}, HitTest::Client},
      {"one past the right edge", BOX, true, {347, 30}, HitTest::Transparent},
      {"above the window", BOX, true, {280, -1}, HitTest::Transparent},
      {"fractional edge not reached", {213.5f, 0, 346, 30}, true, {213, 5}, HitTest::Transparent},
      {"not interactive", BOX, false, {280, 15}, HitTest::Transparent},
      {"NaN rectangle", {NAN, 0, 346, 30}, true, {280, 15}, HitTest::Transparent},
  };
  for (const auto& c : cases) {
    NotchInputCell cell;
    make_interactive(cell, c.rect, c.interactive);
    // The table holds window points, while the hit test takes screen points, hence the added
    // origin.
    EXPECT_EQ(notch_hit_test(cell, {ORIGIN.x + c.window_point.x, ORIGIN.y + c.window_point.y}), c.expected) << c.name;
  }
}

TEST(NotchInput, BorrowedRecordIsTransparentAndRecordsNothing) {
  NotchInputCell cell;
  make_interactive(cell);
  {
    // Held to the end of the block, so every call inside it meets a record that is already lent
    // out.
    auto held = cell.try_borrow();
    ASSERT_TRUE(held);
    EXPECT_FALSE(cell.try_borrow());
    EXPECT_EQ(notch_hit_test(cell, {ORIGIN.x + 280, 15}), HitTest::Transparent);
    for (const WindowEvent& e : std::vector<WindowEvent>{press_at(280, 15), KeyPressed{'A'}, CharTyped{'a'},
                                                         DeviceChanged{true}, FilesDropped{{"/tmp/a"}}}) {
      notch_wnd_proc(cell, e);
    }
    queue_char_input(cell, 'b');
    // A take that cannot borrow gives the same answer as one that finds nothing.
    EXPECT_EQ(take_device_event(cell), DEVICE_NONE);
    EXPECT_TRUE(take_dropped_paths(cell).empty());
  }
  // Events that arrived during the borrow are lost, not delivered late: the record is as it was
  // before the block.
  const NotchInput in = copy_of(cell);
  EXPECT_EQ(in.pressed, 0u);
  EXPECT_FALSE(in.button_held);
  EXPECT_TRUE(in.keyboard.empty() && in.dropped_paths.empty());
  EXPECT_EQ(in.device_event, DEVICE_NONE);
  EXPECT_EQ(notch_hit_test(cell, {ORIGIN.x + 280, 15}), HitTest::Client);  // free again
}

// The window's input region lets the pointer through exactly where the hit test does.
TEST(NotchInput, InputRegionMatchesTheHitTest) {
  struct Case {
    Rect rect;
    bool interactive;
    // Empty when the window takes no pointer input at all.
    std::optional<ScreenRect> region;
  };
  // The hit test includes the right and bottom edges but the region excludes its own, so 346
  // becomes 347. Fractional left and top edges round up and right and bottom edges round down
  // before that one is added: 213.5 becomes 214, and 346.75 becomes 346 + 1. In the fourth row
  // left and right both come out as 100, which leaves no pixel.
  const Case cases[] = {
      {BOX, true, ScreenRect{214, 0, 347, 31}},
      {{213.5f, 0.25f, 346.75f, 30}, true, ScreenRect{214, 1, 347, 31}},
      {{-20, -5, 10, 600}, true, ScreenRect{0, 0, 11, 264}},  // clipped to the window
      {{100, 10, 99.5f, 20}, true, std::nullopt},             // less than one pixel wide
      {BOX, false, std::nullopt},
      {{NAN, 0, 346, 30}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    NotchInputCell cell;
    make_interactive(cell, c.rect, c.interactive);
    const auto region = input_region(copy_of(cell));
    EXPECT_EQ(region, c.region) << c.rect.left << "," << c.rect.top;
    for (int32_t y = -1; y <= platform::NOTCH_WINDOW_HEIGHT; y += 1) {
      for (int32_t x = -1; x <= platform::NOTCH_WINDOW_WIDTH; x += 1) {
        const bool in_region = region && region->contains({x, y});
        const bool in_window = x >= 0 && y >= 0 && x < platform::NOTCH_WINDOW_WIDTH && y < platform::NOTCH_WINDOW_HEIGHT;
        if (!in_window) continue;  // the window sees no point beyond itself
        // Fatal, so a wrong edge is reported once instead of for each of up to 560 * 264 pixels.
        ASSERT_EQ(in_region, notch_hit_test(cell, {ORIGIN.x + x, ORIGIN.y + y}) == HitTest::Client)
            << "at " << x << "," << y;
      }
    }
  }
}

TEST(NotchInput, PublishWritesTheRecordAndTheWindowRegion) {
  NotchInputCell cell;
  platform::FakeWindowSystem system;
  auto window = system.create_notch_window(ORIGIN);
  ASSERT_TRUE(window);
  publish_interactive_area(cell, window->get(), ORIGIN, BOX, true);
  // Switching input off removes the region from the window but keeps the rectangle in the record.
  publish_interactive_area(cell, window->get(), ORIGIN, BOX, false);
  {
    auto held = cell.try_borrow();
    // With the record lent out, the window's region is left alone too, so the two cannot drift
    // apart. That is why two regions are recorded below, not three.
    publish_interactive_area(cell, window->get(), ORIGIN, {0, 0, 560, 264}, true);  // skipped
  }
  const NotchInput in = copy_of(cell);
  EXPECT_EQ(in.window_origin, ORIGIN);
  EXPECT_EQ(in.interactive_rect, BOX);
  EXPECT_FALSE(in.interactive);
  EXPECT_EQ(system.window->input_regions,
            (std::vector<std::optional<ScreenRect>>{ScreenRect{214, 0, 347, 31}, std::nullopt}));
}

TEST(NotchInput, ClicksAndMovesOnlyOnTheNotchAndMovesOnlyWhileHeld) {
  NotchInputCell cell;
  make_interactive(cell);
  // Resets the counters alone. `button_held` and the positions stay, which the steps after the
  // release off the notch depend on.
  auto clear = [&] {
    auto in = cell.try_borrow();
    in->pressed = in->moved = in->released = 0;
  };
  notch_wnd_proc(cell, move_to(280, 10));  // button up: not recorded
  EXPECT_EQ(copy_of(cell).moved, 0u);

  notch_wnd_proc(cell, press_at(100, 10));  // outside the box: goes to the window below
  EXPECT_EQ(copy_of(cell).pressed, 0u);

  notch_wnd_proc(cell, press_at(280, 10));
  NotchInput in = copy_of(cell);
  EXPECT_EQ(in.pressed, 1u);
  // Stored relative to the window, not as the screen point (960, 10).
  EXPECT_EQ(in.press_pos, (gfx::Point{280, 10}));
  EXPECT_TRUE(in.button_held);

  notch_wnd_proc(cell, move_to(290, 12));
  notch_wnd_proc(cell, move_to(295, 14));
  notch_wnd_proc(cell, move_to(400, 14));  // off the notch: not seen
  in = copy_of(cell);
  // Two moves on the notch leave the value at 1 and the position of the later one, so `moved`
  // tells that there was a move, not how many.
  EXPECT_EQ(in.moved, 1u);
  EXPECT_EQ(in.move_pos, (gfx::Point{295, 14}));

  // A release off the notch is not seen: the button stays held for the record.
  clear();
  notch_wnd_proc(cell, release_at(400, 100));
  in = copy_of(cell);
  EXPECT_EQ(in.released, 0u);
  EXPECT_TRUE(in.button_held);
  // Recorded without a new press, because the missed release left `button_held` set.
  notch_wnd_proc(cell, move_to(300, 20));
  EXPECT_EQ(copy_of(cell).moved, 1u);

  notch_wnd_proc(cell, release_at(250, 20));
  in = copy_of(cell);
  EXPECT_EQ(in.released, 1u);
  EXPECT_EQ(in.release_pos, (gfx::Point{250, 20}));
  EXPECT_FALSE(in.button_held);
  clear();
  notch_wnd_proc(cell, move_to(260, 20));
  EXPECT_EQ(copy_of(cell).moved, 0u);
}

TEST(NotchInput, DeviceArrivalAndRemoval) {
  NotchInputCell cell;
  notch_wnd_proc(cell, DeviceChanged{true});
  // Taking the event also resets it, so one notice is reported to one tick.
  EXPECT_EQ(take_device_event(cell), DEVICE_ARRIVAL);
  EXPECT_EQ(take_device_event(cell), DEVICE_NONE);  // taken
  notch_wnd_proc(cell, DeviceChanged{false});
  EXPECT_EQ(take_device_event(cell), DEVICE_REMOVAL);
  // Two notices before a tick: the last one counts.
  notch_wnd_proc(cell, DeviceChanged{true});
  notch_wnd_proc(cell, DeviceChanged{false});
  EXPECT_EQ(take_device_event(cell), DEVICE_REMOVAL);
}

TEST(NotchInput, DropsKeepOrderAndSkipUnreadableNames) {
  NotchInputCell cell;
  // An empty entry stands for a name that could not be read. It is skipped without losing the
  // readable files around it.
  notch_wnd_proc(cell, FilesDropped{{"/home/u/a.txt", std::nullopt, "/home/u/c.png"}});
  notch_wnd_proc(cell, FilesDropped{{std::nullopt, std::filesystem::path{}}});  // nothing readable
  notch_wnd_proc(cell, FilesDropped{{"/home/u/d dir"}});
  // The paths of separate drops are joined in order of arrival until they are taken.
  EXPECT_EQ(take_dropped_paths(cell),
            (std::vector<std::filesystem::path>{"/home/u/a.txt", "/home/u/c.png", "/home/u/d dir"}));
  EXPECT_TRUE(take_dropped_paths(cell).empty());
}

TEST(NotchInput, OneRecordPerThread) {
  NotchInputCell* here = thread_notch_input();
  ASSERT_NE(here, nullptr);
  // Repeated calls on one thread return the same cell, so whatever queues input and whatever reads
  // it share a record without passing it along.
  EXPECT_EQ(thread_notch_input(), here);
  queue_char_input(*here, 'x');
  NotchInputCell* there = nullptr;
  std::vector<KeyboardInput> keyboard_there;
  std::thread([&] {
    there = thread_notch_input();
    // The list is read on the thread the cell belongs to; after the join just the address is
    // compared.
    keyboard_there = there->try_borrow()->keyboard;
  }).join();
  EXPECT_NE(there, here);
  EXPECT_TRUE(keyboard_there.empty());
  EXPECT_EQ(here->try_borrow()->keyboard, std::vector<KeyboardInput>{CharInput{'x'}});
}

TEST(NotchWindowOrigin, CentredOnTheMonitorTop) {
  struct Case {
    platform::ScreenRect monitor;
    ScreenPoint origin;
  };
  // The origin is the monitor's left edge plus half of its width less 560, at the monitor's top:
  // (1920 - 560) / 2 = 680, and 1920 + 680 = 2600 for the second one. A monitor narrower than the
  // window gives a negative offset. There the division truncates toward zero, so -559 / 2 is -279,
  // not -280.
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {680, 0}},
      {{1920, 0, 3840, 1080}, {2600, 0}},
      {{-1280, 200, 0, 1224}, {-920, 200}},
      {{0, 0, 1367, 768}, {403, 0}},    // 807 / 2 truncated
      {{0, 0, 100, 100}, {-230, 0}},    // narrower than the window
      {{0, 0, 561, 10}, {0, 0}},
      {{50, 0, 51, 10}, {50 - 279, 0}},  // 1 wide: (1 - 560) / 2 truncated toward zero
      {{50, 0, 40, 10}, {50 - 279, 0}},  // a degenerate width counts as 1
  };
  for (const auto& c : cases) EXPECT_EQ(notch_window_origin(c.monitor), c.origin) << c.monitor.left << "," << c.monitor.right;
}

TEST(FocusOverlay, MakesTheWindowActivatableAndTakesTheFocusOnce) {
  platform::FakeWindowSystem system;
  auto window = system.create_notch_window(ORIGIN);
  ASSERT_TRUE(window);
  bool chat_focused = false;
  focus_overlay(chat_focused, **window);
  // The flag set by the first call turns the second into one that does not ask for the focus
  // again.
  focus_overlay(chat_focused, **window);
  EXPECT_TRUE(chat_focused);
  EXPECT_TRUE(system.window->activatable);
  EXPECT_EQ(system.window->focus_calls, 1);
}

TEST(NotchWindowPresenter, HandsTheFrameAndItsPlaceToTheWindow) {
  platform::FakeWindowSystem system;
  auto window = system.create_notch_window(ORIGIN);
  ASSERT_TRUE(window);
  // Two rows of three pixels inside rows of four: the padding does not travel.
  const std::vector<uint32_t> px = {1, 2, 3, 99, 4, 5, 6, 99};
  NotchWindowPresenter presenter(**window);
  // The view is 3 wide and 2 high with a stride of 4, counted in pixels, not bytes. The position
  // given here is the one that must arrive, not the origin the window was created with.
  presenter.present({px.data(), 3, 2, 4}, 700, 5);
  ASSERT_EQ(system.window->presents.size(), 1u);
  const auto& p = system.window->presents[0];
  EXPECT_EQ(p.origin, (ScreenPoint{700, 5}));
  EXPECT_EQ(p.stride_pixels, 4);
  EXPECT_EQ(p.pixels, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace qn::notch
