#pragma once
// The fixture base of the X tests that look at a server of their own: an Xvfb per test, the test's
// own connection to it and its root window, and, where asked, DISPLAY pointed at it (for xdotool,
// import and xclip), a plain desktop colour and a compositing manager. `Base` is ::testing::Test or
// a TestWithParam.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>

#include "support/child_process.h"
#include "support/x11_desktop.h"

namespace qn::test {

struct XvfbSetup {
  bool export_display = false;           // DISPLAY set to the server
  std::optional<unsigned long> desktop;  // the root window's background, 0xRRGGBB
  bool compositor = false;               // xcompmgr running, owning the compositing selection
};

template <class Base = ::testing::Test>
class OnPrivateXvfb : public Base {
 protected:
  // From a fixture's SetUp, under ASSERT_NO_FATAL_FAILURE: a part that cannot be started fails the
  // test there.
  void start_display(const XvfbSetup& setup = {}) {
    xvfb_ = start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb did not start";
    if (setup.export_display) setenv("DISPLAY", xvfb_->display.c_str(), 1);
    dpy_ = XOpenDisplay(xvfb_->display.c_str());
    ASSERT_NE(dpy_, nullptr);
    root_ = DefaultRootWindow(dpy_);
    if (setup.desktop) set_desktop_background(dpy_, *setup.desktop);
    if (setup.compositor) ASSERT_NO_FATAL_FAILURE(start_compositor());
  }

  void start_compositor() {
    compositor_ = start_xcompmgr(xvfb_->display);
    ASSERT_TRUE(compositor_.has_value()) << "xcompmgr did not take the compositing selection";
  }

  // The compositing manager, the test's connection, then the server; what the fixture made on the
  // display goes before this.
  void end_display() {
    compositor_.reset();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    xvfb_.reset();
  }

  ~OnPrivateXvfb() override { end_display(); }

  std::optional<Xvfb> xvfb_;
  std::optional<ChildProcess> compositor_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
};

}  // namespace qn::test
