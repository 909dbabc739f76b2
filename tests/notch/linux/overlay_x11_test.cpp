// The whole overlay thread on a real X server: an Xvfb of the test's own (1920 x 1080), with and
// without a compositing manager, driven with xdotool and read back pixel by pixel from the screen.
// The notch runs on the system clock here, so the checks wait (with a bound) for what the screen
// shows instead of stepping a test clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/flags.h"
#include "app/wheel_hook.h"
#include "notch/overlay.h"
#include "platform/fake/fake_message_windows.h"
#include "platform/fake/fake_power_source.h"
#include "platform/linux/desktop_probe.h"
#include "platform/linux/window_system.h"
#include "support/child_process.h"
#include "support/desktop.h"
#include "support/private_xvfb.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"

// After GoogleTest: Xlib's None and Bool macros break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qn::notch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t DESKTOP = 0x336699;  // the root window's background
constexpr uint32_t BLACK = 0x000000;
constexpr int WINDOW_X = 680;  // (1920 - 560) / 2

// The desktop probe handed to the overlay, which tells when it is gone (and with it its connection
// to the display). `closing` holds up the closing, as a pass still under way on a loaded machine
// would.
class WatchedProbe : public platform::DesktopProbe {
 public:
  WatchedProbe(std::unique_ptr<platform::DesktopProbe> probe, std::shared_ptr<std::atomic<bool>> gone,
               std::chrono::milliseconds closing)
      : probe_(std::move(probe)), gone_(std::move(gone)), closing_(closing) {}
  ~WatchedProbe() override {
    if (closing_.count() > 0) std::this_thread::sleep_for(closing_);
    probe_.reset();
    *gone_ = true;
  }
  void begin_pass() override { probe_->begin_pass(); }
  std::optional<platform::NotificationState> notification_state() override { return probe_->notification_state(); }
  platform::WindowId foreground_window() override { return probe_->foreground_window(); }
  std::optional<std::string> window_class(platform::WindowId w) override { return probe_->window_class(w); }
  std::optional<platform::ScreenRect> window_rect(platform::WindowId w) override { return probe_->window_rect(w); }
  bool maximized_not_full_screen(platform::WindowId w) override { return probe_->maximized_not_full_screen(w); }
  uint32_t window_process_id(platform::WindowId w) override { return probe_->window_process_id(w); }
  std::optional<std::string> process_image_name(uint32_t pid) override { return probe_->process_image_name(pid); }
  bool can_probe_elements() override { return probe_->can_probe_elements(); }
  std::optional<platform::ScreenElement> element_at(platform::ScreenPoint p) override { return probe_->element_at(p); }
  uint32_t own_process_id() override { return probe_->own_process_id(); }

 private:
  std::unique_ptr<platform::DesktopProbe> probe_;
  std::shared_ptr<std::atomic<bool>> gone_;
  std::chrono::milliseconds closing_;
};

class OverlayOnX11 : public test::OnPrivateXvfb<::testing::TestWithParam<bool>> {
 protected:
  bool composited() const { return GetParam(); }

  void SetUp() override {
    // DISPLAY for xdotool and import.
    ASSERT_NO_FATAL_FAILURE(start_display({.export_display = true, .desktop = DESKTOP, .compositor = composited()}));
    ASSERT_EQ(xdotool({"mousemove", "960", "700"}), 0);
    app::QUIT_REQUESTED = false;
    start_overlay();
  }

  void TearDown() override {
    app::QUIT_REQUESTED = true;
    if (overlay_.joinable()) overlay_.join();
    end_display();
  }

  // Stops the compositor and the display once the overlay's last connection to it has closed: its
  // visibility worker ends on its own after the loop (a probe stuck in a desktop call must not hold
  // up the quit), and a display stopped under the worker's probe ends the process through Xlib's
  // fatal I/O error.
  void end_display() {
    if (xvfb_) {
      EXPECT_TRUE(test::eventually([&] { return probe_gone_->load(); })) << "the desktop probe was never closed";
    }
    OnPrivateXvfb::end_display();
  }


  // The program's overlay with the real X window system, Cairo and the desktop probe; no session
  // bus, so no tray icon (the settings request goes nowhere here).
  void start_overlay() {
    OverlayDeps d;
    d.clock = std::make_shared<SystemClock>();
    d.message_windows = std::make_unique<platform::FakeMessageWindows>();
    d.make_tray = [](const platform::TrayIconSpec&)
        -> std::expected<std::unique_ptr<platform::Tray>, platform::TrayFailure> {
      return std::unexpected(platform::TrayFailure::NoSessionBus);
    };
    const std::string display = xvfb_->display;
    d.make_window_system = [display] {
      return platform::make_x11_window_system({display, nullptr, false});
    };
    d.canvas_factory = gfx::cairo_canvas_factory();
    d.power = std::make_unique<platform::FakePowerSource>();
    d.make_desktop_probe = [display, gone = probe_gone_, closing = probe_closing_] {
      *gone = false;
      return std::make_unique<WatchedProbe>(platform::make_x11_desktop_probe(display), gone, closing);
    };
    d.save_config = app::ConfigSaver{nullptr, nullptr};  // nothing saved
    d.request_show_settings = [] {};
    d.end_process = [this] { ended_ = true; };
    overlay_ = std::thread([this, d = std::move(d)]() mutable {
      run_overlay(make_shared_record<app::AppConfig>(), std::move(d));
    });
  }

  uint32_t screen_pixel(int x, int y) {
    XImage* img = XGetImage(dpy_, root_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return 0xDEADBEEF;
    const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  // A pixel of the notch window, in window coordinates.
  uint32_t notch_pixel(int x, int y) { return screen_pixel(WINDOW_X + x, y); }

  // The notch window: the mapped 560 x 264 override-redirect child of the root.
  std::optional<XWindowAttributes> notch_window() {
    Window root_ret = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    std::optional<XWindowAttributes> found;
    if (XQueryTree(dpy_, root_, &root_ret, &parent, &children, &n) == 0) return found;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, children[i], &a) == 0) continue;
      if (a.override_redirect && a.map_state == IsViewable && a.width == 560 && a.height == 264) found = a;
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  static int xdotool(std::vector<std::string> args) { return test::xdotool(std::move(args)); }

  void screenshot(const std::string& name) {
    const std::string file = (composited() ? "composited_" : "plain_") + name;
    EXPECT_TRUE(test::save_notch_screenshot(fs::path(QN_BINARY_DIR) / "screenshots" / file));
  }

  // The collapsed notch with the default settings: an opaque black box 214..346 x 0..30 and the
  // desktop around it.
  bool collapsed_shown() {
    return notch_pixel(220, 4) == BLACK && notch_pixel(340, 26) == BLACK && notch_pixel(215, 16) == BLACK &&
           notch_pixel(344, 16) == BLACK && notch_pixel(212, 16) == DESKTOP && notch_pixel(347, 16) == DESKTOP &&
           notch_pixel(280, 31) == DESKTOP && notch_pixel(80, 100) == DESKTOP;
  }
  // The open panel: 424 wide (68..492), the desktop beside it.
  bool panel_open() {
    return notch_pixel(72, 100) == BLACK && notch_pixel(488, 100) == BLACK && notch_pixel(62, 100) == DESKTOP &&
           notch_pixel(498, 100) == DESKTOP;
  }

  std::thread overlay_;
  std::atomic<bool> ended_{false};
  // True while no probe handed to the overlay is open.
  std::shared_ptr<std::atomic<bool>> probe_gone_ = std::make_shared<std::atomic<bool>>(true);
  std::chrono::milliseconds probe_closing_{0};
};

TEST_P(OverlayOnX11, TheCollapsedNotchSitsAtTheTopCentreOverTheDesktop) {
  ASSERT_TRUE(test::eventually([&] { return notch_window().has_value(); }));
  const XWindowAttributes a = *notch_window();
  EXPECT_EQ(a.x, WINDOW_X);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.depth, 32);
  EXPECT_TRUE(test::eventually([&] { return collapsed_shown(); }))
      << std::hex << notch_pixel(220, 4) << " " << notch_pixel(200, 10) << " " << notch_pixel(80, 100);
  screenshot("overlay_collapsed.png");
}

TEST_P(OverlayOnX11, HoveringOpensThePanelAfterTheDelayAndLeavingClosesIt) {
  ASSERT_TRUE(test::eventually([&] { return collapsed_shown(); }));
  ASSERT_EQ(xdotool({"mousemove", "960", "15"}), 0);
  const auto entered = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::eventually([&] { return panel_open(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - entered, 240ms) << "opened before the hover delay";
  screenshot("overlay_open.png");

  ASSERT_EQ(xdotool({"mousemove", "960", "700"}), 0);
  EXPECT_TRUE(test::eventually([&] { return collapsed_shown(); }));
}

TEST_P(OverlayOnX11, CapsLockShowsItsPopupForAboutTwoSeconds) {
  ASSERT_TRUE(test::eventually([&] { return collapsed_shown(); }));
  // The popup is 256 wide (152..408); this pixel lies in it, outside the collapsed box.
  auto popup_shown = [&] { return notch_pixel(165, 20) == BLACK; };
  ASSERT_FALSE(popup_shown());
  using Clock = std::chrono::steady_clock;
  ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
  const auto pressed = Clock::now();
  ASSERT_TRUE(test::eventually(popup_shown, 3s));
  const auto first_seen = Clock::now();
  screenshot("overlay_caps_lock.png");
  auto last_seen = first_seen;
  ASSERT_TRUE(test::eventually(
      [&] {
        const auto looked = Clock::now();
        if (!popup_shown()) return true;
        last_seen = looked;
        return false;
      },
      5s));
  const auto gone_seen = Clock::now();
  // 2.1 s of display, then the spring carries the shape back. Each bound is checked on the
  // measure that errs on its safe side, so that the test's own delays on a loaded machine (the
  // key's way to the program, the screen reads) count for neither: at least 2 s from the press
  // to the popup seen gone, at most 3.5 s from its first sighting to its last.
  EXPECT_GE(gone_seen - pressed, 2000ms);
  EXPECT_LE(last_seen - first_seen, 3500ms);
  EXPECT_TRUE(test::eventually([&] { return collapsed_shown(); }));
  ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);  // leave the server's keyboard as it was
}

TEST_P(OverlayOnX11, QuitEndsTheLoopWithTheWindowGone) {
  ASSERT_TRUE(test::eventually([&] { return notch_window().has_value(); }));
  app::QUIT_REQUESTED = true;
  overlay_.join();
  EXPECT_TRUE(ended_.load());
  EXPECT_FALSE(notch_window().has_value());
}

// Under a real window manager (openbox, which scripts/setup installs) the window manager says which
// windows are full screen. Without a panel a maximised window covers the monitor, yet it is a working
// window and the notch stays; a full-screen one hides the notch until it leaves full screen.
TEST_P(OverlayOnX11, UnderAWindowManagerOnlyAFullScreenWindowHidesTheNotch) {
  ASSERT_TRUE(test::eventually([&] { return notch_window().has_value(); }));
  test::TempDir wm_home;
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t wm = test::spawn_with_env({"openbox", "--sm-disable"},
                                        {"DISPLAY=" + xvfb_->display, "HOME=" + wm_home.path().string(),
                                         "XDG_CONFIG_HOME=" + (wm_home.path() / ".config").string(),
                                         "XDG_CACHE_HOME=" + (wm_home.path() / ".cache").string()},
                                        -1, quiet);
  ::close(quiet);
  ASSERT_GT(wm, 0) << "openbox did not start";
  struct EndWm {
    pid_t pid;
    ~EndWm() { test::stop_process(pid); }
  } end_wm{wm};

  auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
  auto longs = [&](Window w, const char* property, Atom type) {
    std::vector<long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, atom(property), 0, 64, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        actual == type && format == 32 && data != nullptr) {
      const auto* items = reinterpret_cast<const long*>(data);
      out.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  };
  ASSERT_TRUE(test::eventually([&] { return !longs(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }))
      << "openbox did not take the display (is it installed? scripts/setup installs it)";

  // An ordinary application window, managed and focused by the window manager.
  Window app = XCreateSimpleWindow(dpy_, root_, 200, 200, 800, 600, 0, 0, 0xFFFFFF);
  XClassHint hint{const_cast<char*>("editor"), const_cast<char*>("Editor")};
  XSetClassHint(dpy_, app, &hint);
  XMapWindow(dpy_, app);
  auto ask_wm = [&](const char* message, std::array<long, 5> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = app;
    ev.xclient.message_type = atom(message);
    ev.xclient.format = 32;
    for (size_t i = 0; i < data.size(); ++i) ev.xclient.data.l[i] = data[i];
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy_);
  };
  ASSERT_TRUE(test::eventually([&] {
    ask_wm("_NET_ACTIVE_WINDOW", {1, CurrentTime, 0, 0, 0});
    const auto active = longs(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return !active.empty() && static_cast<Window>(active[0]) == app;
  })) << "the window manager did not make the window active";

  const long maximized_vert = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
  const long maximized_horz = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
  const long fullscreen = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
  auto state_has = [&](long a) {
    const auto state = longs(app, "_NET_WM_STATE", XA_ATOM);
    return std::find(state.begin(), state.end(), a) != state.end();
  };
  auto maximized_only = [&] {
    return state_has(maximized_vert) && state_has(maximized_horz) && !state_has(fullscreen);
  };
  // The window with its frame covers the whole monitor: there is no panel to leave room for.
  auto covers_monitor = [&] {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = 0;
    const auto frame = longs(app, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
    if (XGetWindowAttributes(dpy_, app, &a) == 0 || frame.size() != 4 ||
        XTranslateCoordinates(dpy_, app, root_, 0, 0, &x, &y, &child) == 0)
      return false;
    return x - frame[0] <= 0 && y - frame[2] <= 0 && x + a.width + frame[1] >= 1920 &&
           y + a.height + frame[3] >= 1080;
  };

  ask_wm("_NET_WM_STATE", {1, maximized_vert, maximized_horz, 1, 0});
  ASSERT_TRUE(test::eventually([&] { return maximized_only() && covers_monitor(); }))
      << "the window manager did not maximise the window over the whole monitor";

  ask_wm("_NET_WM_STATE", {1, fullscreen, 0, 1, 0});
  EXPECT_TRUE(test::eventually([&] { return state_has(fullscreen) && !notch_window().has_value(); }))
      << "a full-screen window left the notch shown";

  // Back from full screen the window is maximised again, over the whole monitor.
  ask_wm("_NET_WM_STATE", {0, fullscreen, 0, 1, 0});
  ASSERT_TRUE(test::eventually([&] { return maximized_only() && covers_monitor(); }));
  EXPECT_TRUE(test::eventually([&] { return notch_window().has_value() && notch_pixel(280, 10) == BLACK; }))
      << "the notch stayed hidden under a maximised window";
  screenshot("overlay_over_a_maximised_window.png");
}

// The overlay's visibility worker outlives the loop by the pass it is in; the test's display stays
// up until that pass has ended and the probe's connection is closed.
TEST_P(OverlayOnX11, AProbeStillClosingWhenTheLoopEndsKeepsItsDisplayUntilItIsClosed) {
  // The overlay of the set-up, once more with a probe that is slow to close.
  app::QUIT_REQUESTED = true;
  overlay_.join();
  ASSERT_TRUE(test::eventually([&] { return probe_gone_->load(); }));
  app::QUIT_REQUESTED = false;
  probe_gone_ = std::make_shared<std::atomic<bool>>(true);
  probe_closing_ = 600ms;
  start_overlay();
  ASSERT_TRUE(test::eventually([&] { return notch_window().has_value(); }));
  app::QUIT_REQUESTED = true;
  overlay_.join();
  end_display();
  // The probe closes on its display, not on a dead one (which would have ended this process).
  EXPECT_TRUE(test::eventually([&] { return probe_gone_->load(); }));
}

INSTANTIATE_TEST_SUITE_P(Compositor, OverlayOnX11, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithXcompmgr" : "WithoutCompositor"; });

}  // namespace
}  // namespace qn::notch
