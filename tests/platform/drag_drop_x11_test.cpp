// XDND on the notch window, on an Xvfb of its own: files dropped on it by a drop source of the
// test's own arrive as the window's FilesDropped event; a file dragged out of it with the pointer
// (xdotool) arrives at a drop target of the test's own, and Escape, a release over nothing and a
// right button held on the way all end the drag as they should, with the pointer let go.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/fake/fake_window_system.h"
#include "platform/linux/drag_drop.h"
#include "platform/linux/window_system.h"
#include "support/child_process.h"
#include "support/desktop.h"
#include "support/x11_desktop.h"
#include "support/xdnd_peer.h"

#include <X11/Xlib.h>

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

class DragDropX11Test : public ::testing::Test {
 protected:
  static constexpr ScreenPoint ORIGIN{680, 0};
  // Where on the screen the window takes the pointer: its middle part.
  static constexpr ScreenRect INPUT{100, 20, 460, 180};

  void SetUp() override {
    xvfb_ = test::start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_->display.c_str(), 1);  // for xdotool
    auto sys = make_x11_window_system({xvfb_->display, nullptr, false, false});
    ASSERT_TRUE(sys.has_value());
    system_ = std::move(*sys);
    auto w = system_->create_notch_window(ORIGIN);
    ASSERT_TRUE(w.has_value());
    window_ = std::move(*w);
    std::vector<uint32_t> pixels(size_t{NOTCH_WINDOW_WIDTH} * NOTCH_WINDOW_HEIGHT, 0xFF101010);
    window_->show();
    window_->present({pixels.data(), NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT, NOTCH_WINDOW_WIDTH}, ORIGIN);
    window_->set_input_region(INPUT);
    drag_drop_ = make_x11_drag_drop(*system_, {});
    ASSERT_NE(drag_drop_, nullptr);
    ASSERT_TRUE(system_->pointer().has_value());  // a round trip: the window is there
  }
  void TearDown() override {
    drag_drop_.reset();
    window_.reset();
    system_.reset();
  }

  // Pumps the window system until a drop arrives or `limit` passes.
  std::optional<FilesDropped> pump_for_drop(std::future<test::XdndDrop>& source,
                                            std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + test::scaled(limit);
    std::optional<FilesDropped> dropped;
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& ev : system_->pump()) {
        if (auto* d = std::get_if<FilesDropped>(&ev)) dropped = *d;
      }
      if (source.wait_for(0s) == std::future_status::ready) {
        for (auto& ev : system_->pump()) {
          if (auto* d = std::get_if<FilesDropped>(&ev)) dropped = *d;
        }
        break;
      }
      system_->wait_for_input(20ms, {});
    }
    return dropped;
  }
  std::future<test::XdndDrop> drop_at(int x, int y, std::string list,
                                      std::vector<std::string> types = {"text/uri-list"}) {
    return std::async(std::launch::async, [display = xvfb_->display, x, y, list = std::move(list), types] {
      return test::xdnd_drop_at(display, x, y, list, types);
    });
  }
  // Whether another client can take the pointer now: nobody holds it.
  bool pointer_is_free() {
    Display* dpy = XOpenDisplay(xvfb_->display.c_str());
    const bool free = XGrabPointer(dpy, DefaultRootWindow(dpy), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                                   CurrentTime) == GrabSuccess;
    XUngrabPointer(dpy, CurrentTime);
    XCloseDisplay(dpy);
    return free;
  }
  // Presses the left button over the window and makes sure the window has the press (and so the
  // pointer), as it has when the overlay starts a drag.
  void press_on_window() {
    ASSERT_EQ(test::xdotool({"mousemove", "960", "100", "mousedown", "1"}), 0);
    bool pressed = false;
    const auto deadline = std::chrono::steady_clock::now() + test::scaled(10s);
    while (!pressed && std::chrono::steady_clock::now() < deadline) {
      for (auto& ev : system_->pump()) {
        if (auto* b = std::get_if<PointerButton>(&ev)) pressed = pressed || b->pressed;
      }
      if (!pressed) system_->wait_for_input(20ms, {});
    }
    ASSERT_TRUE(pressed);
  }

  std::optional<test::Xvfb> xvfb_;
  std::unique_ptr<WindowSystem> system_;
  std::unique_ptr<NotchWindow> window_;
  std::unique_ptr<DragDrop> drag_drop_;
};

TEST_F(DragDropX11Test, FilesDroppedOnTheWindowArriveInOrderWithForeignEntriesEmpty) {
  ASSERT_TRUE(drag_drop_->accept_files(*window_));
  auto source = drop_at(960, 100, "file:///home/u/a.jpg\r\nhttp://example.com/b\r\nfile:///home/u/Album%202026\r\n");
  const auto dropped = pump_for_drop(source);
  const test::XdndDrop seen = source.get();
  EXPECT_TRUE(seen.found);
  EXPECT_TRUE(seen.accepted);
  EXPECT_TRUE(seen.list_asked);
  EXPECT_TRUE(seen.finished_taken);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->names,
            (std::vector<std::optional<std::filesystem::path>>{"/home/u/a.jpg", std::nullopt, "/home/u/Album 2026"}));
}

TEST_F(DragDropX11Test, AnOfferWithoutFilesIsRefusedAndOutsideTheInputRegionNothingIsFound) {
  ASSERT_TRUE(drag_drop_->accept_files(*window_));
  auto text = drop_at(960, 100, "just text", {"text/plain", "UTF8_STRING"});
  EXPECT_FALSE(pump_for_drop(text, 3s));
  const test::XdndDrop refused = text.get();
  EXPECT_TRUE(refused.found);
  EXPECT_FALSE(refused.accepted);
  EXPECT_FALSE(refused.list_asked);
  // The window's corner lies outside its input region: the pointer, and a drop, pass through.
  auto corner = drop_at(ORIGIN.x + 5, 5, "file:///a\r\n");
  EXPECT_FALSE(pump_for_drop(corner, 3s));
  EXPECT_FALSE(corner.get().found);
}

TEST_F(DragDropX11Test, WithoutAcceptingTheWindowTakesNoDrop) {
  auto source = drop_at(960, 100, "file:///a\r\n");
  EXPECT_FALSE(pump_for_drop(source, 3s));
  EXPECT_FALSE(source.get().found);
}

TEST_F(DragDropX11Test, AFileDraggedOutLandsOnTheTargetAsItsUri) {
  test::XdndTarget target(xvfb_->display, 300, 400, 400, 300);
  ASSERT_TRUE(target.ok());
  press_on_window();
  // The hand moves while the drag runs; the drag lets go where the button comes up.
  std::thread hand([&] {
    test::xdotool({"mousemove", "320", "420", "mousemove", "500", "550"});
    test::eventually([&] { return target.positions() > 0; });
    test::xdotool({"mouseup", "1"});
  });
  const DragOutcome outcome = drag_drop_->drag_file_out(*window_, "/home/u/Cubby/foto liburan.jpg");
  hand.join();
  EXPECT_EQ(outcome, DragOutcome::Dropped);
  EXPECT_EQ(target.drops(), 1);
  EXPECT_EQ(target.received(), "file:///home/u/Cubby/foto%20liburan.jpg\r\n");
  EXPECT_TRUE(pointer_is_free());
}

TEST_F(DragDropX11Test, EscapeCancelsTheDragAndTheTargetHearsItLeave) {
  test::XdndTarget target(xvfb_->display, 300, 400, 400, 300);
  ASSERT_TRUE(target.ok());
  press_on_window();
  std::thread hand([&] {
    test::xdotool({"mousemove", "500", "550"});
    test::eventually([&] { return target.positions() > 0; });
    test::xdotool({"key", "Escape"});
  });
  const DragOutcome outcome = drag_drop_->drag_file_out(*window_, "/tmp/a.txt");
  hand.join();
  test::xdotool({"mouseup", "1"});
  EXPECT_EQ(outcome, DragOutcome::Cancelled);
  EXPECT_TRUE(test::eventually([&] { return target.leaves() == 1; }));
  EXPECT_EQ(target.drops(), 0);
  EXPECT_TRUE(pointer_is_free());
}

TEST_F(DragDropX11Test, AnotherButtonHeldGoesOnAndLettingTheLeftGoDrops) {
  test::XdndTarget target(xvfb_->display, 300, 400, 400, 300);
  ASSERT_TRUE(target.ok());
  press_on_window();
  std::thread hand([&] {
    test::xdotool({"mousemove", "500", "550"});
    test::eventually([&] { return target.positions() > 0; });
    test::xdotool({"mousedown", "3", "mousemove", "510", "560", "mouseup", "1"});
  });
  const DragOutcome outcome = drag_drop_->drag_file_out(*window_, "/tmp/b.pdf");
  hand.join();
  test::xdotool({"mouseup", "3"});
  EXPECT_EQ(outcome, DragOutcome::Dropped);
  EXPECT_EQ(target.received(), "file:///tmp/b.pdf\r\n");
}

TEST_F(DragDropX11Test, LettingGoOverNothingTakesNothingAndFreesThePointer) {
  press_on_window();
  std::thread hand([&] { test::xdotool({"mousemove", "100", "900", "mouseup", "1"}); });
  const DragOutcome outcome = drag_drop_->drag_file_out(*window_, "/tmp/c.zip");
  hand.join();
  EXPECT_EQ(outcome, DragOutcome::NotTaken);
  EXPECT_TRUE(pointer_is_free());
}

TEST(DragDrop, OnlyTheX11WindowSystemHasIt) {
  FakeWindowSystem fake;
  EXPECT_EQ(make_x11_drag_drop(fake, {}), nullptr);
}

}  // namespace
}  // namespace qn::platform
