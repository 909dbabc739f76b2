#pragma once
// The monitors of an X display as XRandR reports them: its monitor list (RandR 1.5), else the
// screen's active CRTCs with the primary output marked, else nothing. The notch window places
// itself on the primary one; the screen capture reads that one's pixels.
#include <X11/Xlib.h>

#include <vector>

#include "platform/window_system.h"

namespace qn::platform::linux_impl {

// What the display's XRandR offers; asked once per connection.
struct RandrSupport {
  bool crtcs = false;     // any XRandR: the CRTCs and the primary output
  bool monitors = false;  // 1.5 or later: the monitor list
};
RandrSupport query_randr(Display* dpy);

// Empty without XRandR or when it reports nothing lit.
std::vector<MonitorInfo> read_monitors(Display* dpy, Window root, RandrSupport randr);

// The primary monitor's rectangle, else the first monitor's, else the whole screen.
ScreenRect primary_monitor_rect(Display* dpy, RandrSupport randr);

}  // namespace qn::platform::linux_impl
