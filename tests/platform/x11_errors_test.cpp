// A watched connection's errors are counted and never end the process: also those of requests that
// have no reply, which arrive with the events (a window destroyed before our request reached it).
#include <gtest/gtest.h>

#include "platform/linux/x11_errors.h"
#include "support/child_process.h"
#include "support/desktop.h"
#include "support/fork_child.h"

namespace qn::platform::linux_impl {
namespace {

// A window id no client has made.
constexpr Window NO_SUCH_WINDOW = 0x1FFFFF7;

TEST(X11Errors, AnErrorThatArrivesWithTheEventsIsCountedAndTheProcessGoesOn) {
  auto xvfb = test::start_xvfb();
  ASSERT_TRUE(xvfb.has_value()) << "Xvfb did not start";
  const std::string display = xvfb->display;
  // Xlib's own handler ends the process it runs in, so the connection lives in a child.
  const int code = test::in_child([&] {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return 2;
    watch_x11_errors(dpy);
    XSelectInput(dpy, NO_SUCH_WINDOW, PropertyChangeMask);  // no reply: its error comes unasked
    // Taken in the way an event loop takes its events, until the error has come.
    const bool heard = test::eventually([&] {
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
      }
      return x11_error_count(dpy) >= 1;
    }, std::chrono::seconds(10));
    if (!heard) return 3;
    // An awaited reply's error still fails its call, and is counted too.
    XWindowAttributes attrs;
    const bool failed = XGetWindowAttributes(dpy, NO_SUCH_WINDOW, &attrs) == 0;
    const unsigned long count = x11_error_count(dpy);
    forget_x11_errors(dpy);
    XCloseDisplay(dpy);
    if (!failed) return 4;
    return count >= 1 ? 0 : 5;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn::platform::linux_impl
