#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/fake/fake_window_system.h"
#include "platform/linux/device_monitor.h"
#include "platform/linux/window_system.h"
#include "platform/linux/x11_window_link.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/private_xvfb.h"
#include "support/x11_desktop.h"

// After GoogleTest: Xlib's None and Bool macros break its headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace qn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t BOX_COLOUR = 0xFF2060C0;  // opaque
constexpr uint32_t HALF_WHITE = 0x80808080;  // white at alpha 128, premultiplied
constexpr unsigned long DESKTOP = 0x336699;  // the root window's background

// The test frame: the notch box 214..346 x 0..30 opaque, and a half-transparent strip
// 100..120 x 100..110; everything else transparent.
std::vector<uint32_t> test_frame() {
  std::vector<uint32_t> px(size_t{NOTCH_WINDOW_WIDTH} * NOTCH_WINDOW_HEIGHT, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 214; x < 346; ++x) px[size_t(y) * NOTCH_WINDOW_WIDTH + x] = BOX_COLOUR;
  for (int y = 100; y < 110; ++y)
    for (int x = 100; x < 120; ++x) px[size_t(y) * NOTCH_WINDOW_WIDTH + x] = HALF_WHITE;
  return px;
}

PixelFrame frame_of(const std::vector<uint32_t>& px) {
  return {px.data(), NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT, NOTCH_WINDOW_WIDTH};
}

// An Xvfb of its own per test, with a plain coloured desktop; the test's own connection looks at
// what the backend's connection did.
class X11WindowTest : public test::OnPrivateXvfb<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_display({.export_display = true, .desktop = DESKTOP}));  // for xdotool and import
    devices_ = std::make_shared<FakeDeviceFeed>();
    auto sys = make_x11_window_system({xvfb_->display, std::make_unique<FakeDeviceMonitor>(devices_), false});
    ASSERT_TRUE(sys.has_value());
    system_ = std::move(*sys);
  }
  void TearDown() override {
    window_.reset();
    system_.reset();
    end_display();
  }

  // Binds free key codes to these key symbols, so that xdotool types them without remapping the
  // keyboard under the backend while it still has key events to look up.
  void bind_keysyms(std::vector<KeySym> syms) {
    int min_kc = 0, max_kc = 0;
    XDisplayKeycodes(dpy_, &min_kc, &max_kc);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min_kc), max_kc - min_kc + 1, &per);
    for (int kc = max_kc; kc >= min_kc && !syms.empty(); --kc) {
      bool free_code = true;
      for (int i = 0; i < per; ++i) free_code = free_code && map[(kc - min_kc) * per + i] == NoSymbol;
      if (!free_code) continue;
      KeySym sym[2] = {syms.back(), syms.back()};
      XChangeKeyboardMapping(dpy_, kc, 2, sym, 1);
      syms.pop_back();
    }
    XFree(map);
    XSync(dpy_, False);
    ASSERT_TRUE(syms.empty()) << "no free key codes";
  }

  void make_window() {
    auto w = system_->create_notch_window(notch_origin());
    ASSERT_TRUE(w.has_value()) << to_string(w.error());
    window_ = std::move(*w);
  }
  static ScreenPoint notch_origin() { return {680, 0}; }
  // The window shown with the test frame, taking pointer input over the box only.
  void show_box_taking_input() {
    make_window();
    window_->show();
    window_->present(frame_of(test_frame()), notch_origin());
    window_->set_input_region(ScreenRect{214, 0, 347, 31});
    barrier();
  }

  // A round trip on the backend's connection: everything it asked for is done on the server.
  void barrier() { ASSERT_TRUE(system_->pointer().has_value()); }

  uint32_t root_pixel(int x, int y) {
    XImage* img = XGetImage(dpy_, root_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return 0xDEADBEEF;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  // For what no event announces (a compositing manager's repaint): asks again until it holds,
  // for at most 10 s (scaled).
  static bool eventually(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + test::scaled(10s);
    while (!holds()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      poll(nullptr, 0, 10);
    }
    return true;
  }

  // Pumps the backend until `done` says the events so far are enough, for at most 10 s (scaled).
  std::vector<WindowEvent> pump_until(const std::function<bool(const std::vector<WindowEvent>&)>& done) {
    std::vector<WindowEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + test::scaled(10s);
    while (!done(events)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      system_->wait_for_input(left, {});
      for (auto& e : system_->pump()) events.push_back(std::move(e));
    }
    return events;
  }

  struct Shape {
    bool shaped = false;
    std::vector<ScreenRect> rects;
  };
  Shape shape_of(int kind) {
    Shape s;
    Bool bounding = False, clip = False;
    int x, y, cx, cy;
    unsigned w, h, cw, ch;
    XShapeQueryExtents(dpy_, window_->id(), &bounding, &x, &y, &w, &h, &clip, &cx, &cy, &cw, &ch);
    s.shaped = (kind == ShapeBounding ? bounding : clip) != False;
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(dpy_, window_->id(), kind, &count, &ordering);
    for (int i = 0; i < count; ++i) s.rects.push_back({r[i].x, r[i].y, r[i].x + r[i].width, r[i].y + r[i].height});
    if (r != nullptr) XFree(r);
    return s;
  }

  static int xdotool(std::vector<std::string> args) { return test::xdotool(std::move(args)); }

  void screenshot(const std::string& name) {
    EXPECT_TRUE(test::save_notch_screenshot(fs::path(QN_BINARY_DIR) / "screenshots" / name));
  }

  std::shared_ptr<FakeDeviceFeed> devices_;
  std::unique_ptr<WindowSystem> system_;
  std::unique_ptr<NotchWindow> window_;
};

TEST_F(X11WindowTest, OverrideRedirectArgbWindowAtTheTopCentre) {
  EXPECT_EQ(system_->primary_monitor(), (ScreenRect{0, 0, 1920, 1080}));
  make_window();
  window_->show();
  barrier();
  XWindowAttributes attrs{};
  ASSERT_NE(XGetWindowAttributes(dpy_, window_->id(), &attrs), 0);
  EXPECT_EQ(attrs.x, 680);
  EXPECT_EQ(attrs.y, 0);
  EXPECT_EQ(attrs.width, 560);
  EXPECT_EQ(attrs.height, 264);
  EXPECT_EQ(attrs.depth, 32);
  EXPECT_TRUE(attrs.override_redirect);
  EXPECT_EQ(attrs.map_state, IsViewable);
  // On top of the root's children.
  Window r, parent, *children = nullptr;
  unsigned n = 0;
  XQueryTree(dpy_, root_, &r, &parent, &children, &n);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(children[n - 1], window_->id());
  XFree(children);
  // Until asked, it takes no pointer input and draws nothing.
  EXPECT_TRUE(shape_of(ShapeInput).rects.empty());

  window_->hide();
  barrier();
  XGetWindowAttributes(dpy_, window_->id(), &attrs);
  EXPECT_EQ(attrs.map_state, IsUnmapped);
}

// Another program's window mapped or raised over the notch: the next pump (the overlay's next
// turn, which the X event wakes) puts the notch back on top, long before the periodic raise.
TEST_F(X11WindowTest, AWindowMappedOrRaisedOverTheNotchIsCoveredAgainAtOnce) {
  make_window();
  window_->show();
  barrier();
  auto notch_on_top = [&] {
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(dpy_, root_, &r, &parent, &children, &n);
    const bool top = n > 0 && children[n - 1] == window_->id();
    if (children != nullptr) XFree(children);
    return top;
  };
  // Turns of the overlay's loop: wait for input, pump; a frame or two at most.
  auto within_two_turns = [&] {
    for (int turn = 0; turn < 2 && !notch_on_top(); ++turn) {
      system_->wait_for_input(1000ms, {});
      system_->pump();
      barrier();
    }
    return notch_on_top();
  };
  ASSERT_TRUE(notch_on_top());

  const Window cover = XCreateSimpleWindow(dpy_, root_, 600, 0, 720, 120, 0, 0, 0xFF0000);
  XMapRaised(dpy_, cover);
  XSync(dpy_, False);
  ASSERT_FALSE(notch_on_top());
  EXPECT_TRUE(within_two_turns()) << "mapped over the notch";

  XRaiseWindow(dpy_, cover);
  XSync(dpy_, False);
  ASSERT_FALSE(notch_on_top());
  EXPECT_TRUE(within_two_turns()) << "raised over the notch";

  // A window that moves below the notch, or one lowered, is no reason to raise it.
  XLowerWindow(dpy_, cover);
  XMoveWindow(dpy_, cover, 10, 10);
  XSync(dpy_, False);
  system_->wait_for_input(1000ms, {});
  system_->pump();
  EXPECT_TRUE(notch_on_top());
  XDestroyWindow(dpy_, cover);
}

TEST_F(X11WindowTest, WithoutCompositorTheBoundingShapeIsCutToTheDrawnPixels) {
  make_window();
  window_->show();
  const auto px = test_frame();
  window_->present(frame_of(px), notch_origin());
  barrier();
  const Shape bounding = shape_of(ShapeBounding);
  EXPECT_TRUE(bounding.shaped);
  EXPECT_EQ(bounding.rects, (std::vector<ScreenRect>{{214, 0, 346, 30}, {100, 100, 120, 110}}));
  // The desktop shows around the notch; the drawn pixels show as they are (no blending).
  EXPECT_EQ(root_pixel(680 + 280, 15), BOX_COLOUR & 0xFFFFFF);
  EXPECT_EQ(root_pixel(680 + 110, 105), 0x808080u);
  EXPECT_EQ(root_pixel(680 + 50, 50), DESKTOP);
  EXPECT_EQ(root_pixel(680 + 213, 15), DESKTOP);
  screenshot("notch_window_plain.png");

  // The same drawn area again: no new shape request (the server's shape stays as it was even
  // when the test changes it behind the backend's back).
  XShapeCombineMask(dpy_, window_->id(), ShapeBounding, 0, 0, 0, ShapeSet);
  XSync(dpy_, False);
  auto recoloured = px;
  for (auto& p : recoloured) if (p == BOX_COLOUR) p = 0xFF000000;
  window_->present(frame_of(recoloured), notch_origin());
  barrier();
  EXPECT_FALSE(shape_of(ShapeBounding).shaped);
  EXPECT_EQ(root_pixel(680 + 280, 15), 0u);  // the new frame is on screen
  // A changed drawn area is cut again.
  recoloured[0] = 0xFF000000;
  window_->present(frame_of(recoloured), notch_origin());
  barrier();
  EXPECT_EQ(shape_of(ShapeBounding).rects,
            (std::vector<ScreenRect>{{0, 0, 1, 1}, {214, 0, 346, 1}, {214, 1, 346, 30}, {100, 100, 120, 110}}));
}

// A frame's damage is all the window takes of it: pixels outside it are neither copied nor sent,
// and the shape is looked at only in the damaged rows.
TEST_F(X11WindowTest, OnlyTheDamageIsSentAndTheShapeLooksAtItsRowsAlone) {
  make_window();
  window_->show();
  auto px = test_frame();
  window_->present(frame_of(px), notch_origin());
  barrier();
  // Recoloured everywhere, but the left half of the box said to have changed.
  for (auto& p : px) if (p == BOX_COLOUR) p = 0xFF102030;
  const ScreenRect left_half[] = {{214, 0, 280, 30}};
  PixelFrame frame = frame_of(px);
  frame.damage = std::span<const ScreenRect>(left_half);
  window_->present(frame, notch_origin());
  barrier();
  EXPECT_EQ(root_pixel(680 + 250, 15), 0x102030u);
  EXPECT_EQ(root_pixel(680 + 300, 15), BOX_COLOUR & 0xFFFFFF) << "sent though not damaged";

  // The strip gone, but only the box's rows damaged: the shape is not looked at there, so no
  // request (the shape the test cleared behind the backend's back stays cleared).
  XShapeCombineMask(dpy_, window_->id(), ShapeBounding, 0, 0, 0, ShapeSet);
  XSync(dpy_, False);
  for (int y = 100; y < 110; ++y)
    for (int x = 100; x < 120; ++x) px[size_t(y) * NOTCH_WINDOW_WIDTH + x] = 0;
  const ScreenRect box[] = {{214, 0, 346, 30}};
  frame.damage = std::span<const ScreenRect>(box);
  window_->present(frame, notch_origin());
  barrier();
  EXPECT_FALSE(shape_of(ShapeBounding).shaped);
  EXPECT_EQ(root_pixel(680 + 300, 15), 0x102030u);
  // Its rows damaged: the shape is cut again, without the strip.
  const ScreenRect strip[] = {{100, 100, 120, 110}};
  frame.damage = std::span<const ScreenRect>(strip);
  window_->present(frame, notch_origin());
  barrier();
  EXPECT_EQ(shape_of(ShapeBounding).rects, (std::vector<ScreenRect>{{214, 0, 346, 30}}));
  EXPECT_EQ(root_pixel(680 + 110, 105), DESKTOP);
  // No damage at all: nothing changes on the screen.
  px[size_t(15) * NOTCH_WINDOW_WIDTH + 300] = 0xFFFFFFFF;
  frame.damage = std::span<const ScreenRect>();
  window_->present(frame, notch_origin());
  barrier();
  EXPECT_EQ(root_pixel(680 + 300, 15), 0x102030u);
}

TEST_F(X11WindowTest, WithCompositorTheWindowIsBlendedAndNotShaped) {
  start_compositor();
  make_window();
  window_->show();
  window_->present(frame_of(test_frame()), notch_origin());
  barrier();
  EXPECT_FALSE(shape_of(ShapeBounding).shaped);
  // The compositor blends: premultiplied half white over the desktop.
  EXPECT_TRUE(eventually([&] { return root_pixel(680 + 280, 15) == (BOX_COLOUR & 0xFFFFFF); }));
  auto near = [](uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8) {
      if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2) return false;
    }
    return true;
  };
  const uint32_t blended = ((0x80 + 0x33 * 127 / 255) << 16) | ((0x80 + 0x66 * 127 / 255) << 8) | (0x80 + 0x99 * 127 / 255);
  EXPECT_TRUE(eventually([&] { return near(root_pixel(680 + 110, 105), blended); })) << std::hex << root_pixel(790, 105);
  EXPECT_EQ(root_pixel(680 + 50, 50), DESKTOP);
  screenshot("notch_window_composited.png");
}

TEST_F(X11WindowTest, FollowsACompositorComingAndGoing) {
  make_window();
  window_->show();
  window_->present(frame_of(test_frame()), notch_origin());
  barrier();
  ASSERT_TRUE(shape_of(ShapeBounding).shaped);

  start_compositor();
  pump_until([&](const auto&) {
    barrier();
    return !shape_of(ShapeBounding).shaped;
  });
  EXPECT_FALSE(shape_of(ShapeBounding).shaped);

  compositor_.reset();  // the selection goes with the process
  pump_until([&](const auto&) {
    barrier();
    return shape_of(ShapeBounding).shaped;
  });
  EXPECT_EQ(shape_of(ShapeBounding).rects, (std::vector<ScreenRect>{{214, 0, 346, 30}, {100, 100, 120, 110}}));
}

TEST_F(X11WindowTest, WithoutSharedMemoryFramesTravelAsRequests) {
  auto sys = make_x11_window_system({xvfb_->display, nullptr, false, false});
  ASSERT_TRUE(sys.has_value());
  system_ = std::move(*sys);
  make_window();
  window_->show();
  auto px = test_frame();
  window_->present(frame_of(px), notch_origin());
  barrier();
  EXPECT_EQ(root_pixel(680 + 280, 15), BOX_COLOUR & 0xFFFFFF);
  EXPECT_EQ(root_pixel(680 + 110, 105), 0x808080u);
  EXPECT_EQ(root_pixel(680 + 50, 50), DESKTOP);
  for (auto& p : px) if (p == BOX_COLOUR) p = 0xFF102030;
  window_->present(frame_of(px), notch_origin());
  barrier();
  EXPECT_EQ(root_pixel(680 + 280, 15), 0x102030u);
}

TEST_F(X11WindowTest, PresentMovesTheWindowToTheOrigin) {
  make_window();
  window_->show();
  window_->present(frame_of(test_frame()), {100, 20});
  barrier();
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy_, window_->id(), &attrs);
  EXPECT_EQ(attrs.x, 100);
  EXPECT_EQ(attrs.y, 20);
  EXPECT_EQ(root_pixel(100 + 280, 20 + 15), BOX_COLOUR & 0xFFFFFF);
  // A frame of another size is ignored.
  std::vector<uint32_t> small(100 * 100, 0xFFFFFFFF);
  window_->present({small.data(), 100, 100, 100}, {0, 0});
  barrier();
  XGetWindowAttributes(dpy_, window_->id(), &attrs);
  EXPECT_EQ(attrs.x, 100);
  EXPECT_EQ(root_pixel(100 + 280, 20 + 15), BOX_COLOUR & 0xFFFFFF);
}

// A window of the test's own below the notch, to see which clicks pass through.
class ClickTarget {
 public:
  ClickTarget(Display* dpy, Window root) : dpy_(dpy) {
    win_ = XCreateSimpleWindow(dpy, root, 0, 0, 1920, 1080, 0, 0, DESKTOP);
    XSelectInput(dpy, win_, ButtonPressMask);
    XMapWindow(dpy, win_);
    XSync(dpy, False);
  }
  // Whether a press reached this window within 10 s (scaled).
  bool pressed() {
    const auto deadline = std::chrono::steady_clock::now() + test::scaled(10s);
    for (;;) {
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == ButtonPress) {
          button_ = ev.xbutton.button;
          return true;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
  }
  // The button of the press pressed() saw.
  unsigned button() const { return button_; }

 private:
  Display* dpy_;
  Window win_;
  unsigned button_ = 0;
};

template <class E>
std::vector<E> only(const std::vector<WindowEvent>& events) {
  std::vector<E> out;
  for (const auto& e : events)
    if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
  return out;
}

TEST_F(X11WindowTest, InputRegionDecidesWhichClicksLandOnTheNotch) {
  ClickTarget below(dpy_, root_);
  show_box_taking_input();
  EXPECT_EQ(shape_of(ShapeInput).rects, (std::vector<ScreenRect>{{214, 0, 347, 31}}));

  // Outside the region, even over the window: the window below gets it.
  ASSERT_EQ(xdotool({"mousemove", "780", "105", "click", "1"}), 0);
  EXPECT_TRUE(below.pressed());
  // Inside: the notch gets press and release with both positions, and the wheel.
  ASSERT_EQ(xdotool({"mousemove", "960", "15", "click", "1", "click", "4", "click", "5"}), 0);
  auto events = pump_until([](const auto& ev) { return only<WheelTurned>(ev).size() >= 2; });
  EXPECT_EQ(only<PointerButton>(events),
            (std::vector<PointerButton>{{true, {280, 15}, {960, 15}}, {false, {280, 15}, {960, 15}}}));
  EXPECT_EQ(only<WheelTurned>(events), (std::vector<WheelTurned>{{120, 0, {960, 15}}, {-120, 0, {960, 15}}}));

  // No region: every click passes through.
  window_->set_input_region(std::nullopt);
  barrier();
  EXPECT_TRUE(shape_of(ShapeInput).rects.empty());
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  EXPECT_TRUE(below.pressed());
  // Moves over the notch and the pointer leaving it. (Without a compositing manager the input
  // region only counts where the bounding shape keeps pixels: the box.)
  window_->set_input_region(ScreenRect{0, 0, 560, 264});
  barrier();
  system_->pump();  // the crossings the region changes made
  ASSERT_EQ(xdotool({"mousemove", "950", "20", "mousemove", "1500", "500"}), 0);
  events = pump_until([](const auto& ev) { return !only<PointerLeft>(ev).empty(); });
  EXPECT_EQ(only<PointerMotion>(events), (std::vector<PointerMotion>{{{270, 20}, {950, 20}}}));
  EXPECT_EQ(only<PointerLeft>(events).size(), 1u);
}

TEST_F(X11WindowTest, WheelButtonsAreTurnsOverTheRegionNeverPressesAndPassBelowElsewhere) {
  ClickTarget below(dpy_, root_);
  show_box_taking_input();
  // Buttons 4 and 5 turn the wheel away and toward, 6 and 7 tilt it left and right.
  ASSERT_EQ(xdotool({"mousemove", "960", "15", "click", "4", "click", "5", "click", "6", "click", "7"}), 0);
  auto events = pump_until([](const auto& ev) { return only<WheelTurned>(ev).size() >= 4; });
  EXPECT_EQ(only<WheelTurned>(events), (std::vector<WheelTurned>{{120, 0, {960, 15}},
                                                                  {-120, 0, {960, 15}},
                                                                  {0, -120, {960, 15}},
                                                                  {0, 120, {960, 15}}}));
  EXPECT_TRUE(only<PointerButton>(events).empty()) << "a wheel button is never a press";

  // Beside the region (the collapsed notch takes no pointer input): the window below gets it.
  ASSERT_EQ(xdotool({"mousemove", "780", "105", "click", "5"}), 0);
  ASSERT_TRUE(below.pressed());
  EXPECT_EQ(below.button(), 5u);
  barrier();
  EXPECT_TRUE(only<WheelTurned>(system_->pump()).empty());
}

TEST_F(X11WindowTest, PointerPositionButtonAndControl) {
  ASSERT_EQ(xdotool({"mousemove", "700", "10"}), 0);
  EXPECT_EQ(system_->pointer(), (PointerState{{700, 10}, false, false}));
  ASSERT_EQ(xdotool({"mousedown", "1", "keydown", "ctrl"}), 0);
  EXPECT_EQ(system_->pointer(), (PointerState{{700, 10}, true, true}));
  ASSERT_EQ(xdotool({"mouseup", "1", "keyup", "ctrl"}), 0);
  EXPECT_EQ(system_->pointer(), (PointerState{{700, 10}, false, false}));
}

TEST_F(X11WindowTest, AClickBetweenTwoReadsShowsTheButtonDownOnce) {
  ASSERT_EQ(xdotool({"mousemove", "700", "10"}), 0);
  ASSERT_EQ(system_->pointer(), (PointerState{{700, 10}, false, false}));
  // Pressed and released before a read: the read finds the button up, and the server's notice of
  // the press, queued by that read, makes the next read report it down, once.
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  EXPECT_FALSE(system_->pointer()->left_button);
  system_->pump();
  EXPECT_TRUE(system_->pointer()->left_button);
  EXPECT_FALSE(system_->pointer()->left_button);
  // Pressed and released between two reads with a pump between: the same.
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  ASSERT_TRUE(system_->pointer());  // the notice comes in with this round trip
  system_->pump();
  EXPECT_TRUE(system_->pointer()->left_button);
  EXPECT_FALSE(system_->pointer()->left_button);
  // A press a read found held is not reported again once it is released.
  ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
  EXPECT_TRUE(system_->pointer()->left_button);
  ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
  system_->pump();
  EXPECT_FALSE(system_->pointer()->left_button);
  // Another button is no left press.
  ASSERT_EQ(xdotool({"click", "3"}), 0);
  ASSERT_TRUE(system_->pointer());
  system_->pump();
  EXPECT_FALSE(system_->pointer()->left_button);
}

TEST_F(X11WindowTest, CapsLockFollowsTheKeyboardLight) {
  EXPECT_FALSE(system_->caps_lock_on());
  XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
  XSync(dpy_, False);
  pump_until([&](const auto&) { return system_->caps_lock_on(); });
  EXPECT_TRUE(system_->caps_lock_on());
  XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);
  XSync(dpy_, False);
  pump_until([&](const auto&) { return !system_->caps_lock_on(); });
  EXPECT_FALSE(system_->caps_lock_on());
  // A new connection reads the state it finds.
  XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
  XSync(dpy_, False);
  auto fresh = make_x11_window_system({xvfb_->display, nullptr, false});
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE((*fresh)->caps_lock_on());
}

TEST_F(X11WindowTest, TypedKeysArriveAsKeysAndCharacters) {
  make_window();
  window_->show();
  // Not activatable: asking for the focus does nothing.
  window_->take_focus();
  barrier();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  EXPECT_NE(focus, window_->id());

  window_->set_activatable(true);
  window_->take_focus();
  barrier();
  XGetInputFocus(dpy_, &focus, &revert);
  EXPECT_EQ(focus, window_->id());

  // é, a character beyond the Basic Multilingual Plane, a letter; then the control keys.
  bind_keysyms({XK_eacute, 0x101F600});
  ASSERT_EQ(xdotool({"type", "\xC3\xA9\xF0\x9F\x98\x80" "a"}), 0);
  ASSERT_EQ(xdotool({"key", "BackSpace", "Return", "Escape", "ctrl+c", "ctrl+v"}), 0);
  auto events = pump_until([](const auto& ev) { return only<KeyPressed>(ev).size() >= 6; });
  std::vector<uint32_t> chars;
  for (const auto& c : only<CharTyped>(events)) chars.push_back(c.scalar);
  // The typed text whole; the control keys type their control characters, for the record's rule.
  EXPECT_EQ(chars, (std::vector<uint32_t>{0xE9, 0x1F600, 'a', 0x08, 0x0D, 0x1B, 0x03, 0x16}));
  std::vector<uint16_t> keys;
  for (const auto& k : only<KeyPressed>(events)) keys.push_back(k.key);
  EXPECT_EQ(keys, (std::vector<uint16_t>{'A', KEY_BACKSPACE, KEY_RETURN, KEY_ESCAPE, 'C', 'V'}));
}

// A quick chord is over, Control up again, long before anyone looks at the keyboard: each key
// carries the Control it went down with.
TEST_F(X11WindowTest, EachKeyCarriesTheControlItWasPressedWith) {
  make_window();
  window_->show();
  window_->set_activatable(true);
  window_->take_focus();
  barrier();
  ASSERT_EQ(xdotool({"key", "--delay", "0", "ctrl+v", "v", "ctrl+c", "Return"}), 0);
  auto events = pump_until([](const auto& ev) { return only<KeyPressed>(ev).size() >= 4; });
  EXPECT_EQ(only<KeyPressed>(events), (std::vector<KeyPressed>{{'V', true}, {'V', false}, {'C', true},
                                                               {KEY_RETURN, false}}));
  EXPECT_FALSE(system_->pointer()->control) << "Control is up by now";
}

TEST_F(X11WindowTest, OneWaitForTheDisplayDevicesAndExtraDescriptors) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  WaitSource extra[] = {{pipe_fds[0]}};
  EXPECT_FALSE(system_->wait_for_input(0ms, extra));
  EXPECT_FALSE(extra[0].ready);

  ASSERT_EQ(write(pipe_fds[1], "x", 1), 1);
  EXPECT_TRUE(system_->wait_for_input(10s, extra));
  EXPECT_TRUE(extra[0].ready);
  char c;
  ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);

  // A device notice wakes the wait and comes out of the pump as the window's device message.
  devices_->notify({true});
  devices_->notify({false});
  EXPECT_TRUE(system_->wait_for_input(10s, extra));
  EXPECT_FALSE(extra[0].ready);
  const auto events = system_->pump();
  EXPECT_EQ(only<DeviceChanged>(events), (std::vector<DeviceChanged>{{true}, {false}}));
  EXPECT_FALSE(system_->wait_for_input(0ms, extra));
  // After a wait that found nothing, the pump reads nothing: an idle turn makes no system call.
  const int takes = devices_->takes;
  EXPECT_TRUE(system_->pump().empty());
  EXPECT_EQ(devices_->takes, takes);
  // Without a wait in between, it reads everything.
  EXPECT_TRUE(system_->pump().empty());
  EXPECT_EQ(devices_->takes, takes + 1);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// The idle frame's only request is its pointer query, a round trip, and then the wait sends
// nothing. A request queued since (by drag and drop on the same connection, say) still goes out
// before the wait sleeps, and the events that came in with the query's reply wake it at once.
TEST_F(X11WindowTest, TheWaitSendsWhatWasQueuedAndWakesForWhatTheRoundTripRead) {
  make_window();
  window_->show();
  barrier();
  system_->wait_for_input(0ms, {});
  system_->pump();  // the notch's own notices

  // Another window mapped: its notice reaches the backend ahead of the query's reply.
  const Window other = XCreateSimpleWindow(dpy_, root_, 0, 500, 10, 10, 0, 0, 0);
  XMapWindow(dpy_, other);
  XSync(dpy_, False);
  barrier();
  EXPECT_TRUE(system_->wait_for_input(10s, {})) << "the notice read with the reply is input";
  system_->pump();

  linux_impl::X11Host* host = linux_impl::x11_host(*system_);
  ASSERT_NE(host, nullptr);
  const Atom mark = XInternAtom(dpy_, "QN_TEST_MARK", False);
  const unsigned char value[] = "x";
  XChangeProperty(host->display(), window_->id(), mark, XA_STRING, 8, PropModeReplace, value, 1);
  system_->wait_for_input(0ms, {});
  EXPECT_TRUE(eventually([&] {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy_, window_->id(), mark, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data);
    if (data != nullptr) XFree(data);
    return items == 1;
  })) << "the queued request went out at the wait";
  XDestroyWindow(dpy_, other);
}

TEST(X11WindowSystem, NoDisplayIsAFailure) {
  auto sys = make_x11_window_system({std::string(":4097"), nullptr, false});
  ASSERT_FALSE(sys.has_value());
  EXPECT_EQ(sys.error(), WindowFailure::NoDisplay);
}

TEST(UdevDevices, AddAndRemoveAreTheNotices) {
  EXPECT_EQ(linux_impl::device_change_for_action("add"), DeviceChanged{true});
  EXPECT_EQ(linux_impl::device_change_for_action("remove"), DeviceChanged{false});
  EXPECT_EQ(linux_impl::device_change_for_action("bind"), std::nullopt);
  EXPECT_EQ(linux_impl::device_change_for_action("change"), std::nullopt);
}

}  // namespace
}  // namespace qn::platform
