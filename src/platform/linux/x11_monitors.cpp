/*
 * Turns XRandR's answers into rectangles in root-window coordinates, stored as left, top, right,
 * bottom. The flags from query_randr pick the source in read_monitors, and primary_monitor_rect
 * passes that list to choose_monitor with the whole screen as fallback.
 */
#include "platform/linux/x11_monitors.h"

#include <X11/extensions/Xrandr.h>

namespace qn::platform::linux_impl {
namespace {

// Walks outputs rather than CRTCs because primary is a property of an output; two outputs
// mirroring one CRTC therefore add the same rectangle twice.
void crtc_monitors(Display* dpy, Window root, std::vector<MonitorInfo>& monitors) {
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (res == nullptr) return;
  const RROutput primary = XRRGetOutputPrimary(dpy, root);
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* out = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (out == nullptr) continue;
    // An output without a CRTC shows nothing and has no position.
    if (out->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, out->crtc); crtc != nullptr) {
        if (crtc->width > 0 && crtc->height > 0) {
          // The size is unsigned; without the casts the sums would be too, and narrowing inside
          // braces does not compile. A CRTC at x 1920, 1280 wide, ends at 3200.
          monitors.push_back({{crtc->x, crtc->y, crtc->x + static_cast<int32_t>(crtc->width),
                               crtc->y + static_cast<int32_t>(crtc->height)},
                              res->outputs[i] == primary});
        }
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(out);
  }
  XRRFreeScreenResources(res);
}

}  // namespace

RandrSupport query_randr(Display* dpy) {
  int major = 0, minor = 0, base = 0, error = 0;
  RandrSupport s;
  s.crtcs = XRRQueryExtension(dpy, &base, &error) && XRRQueryVersion(dpy, &major, &minor);
  // Version 1.4 gives crtcs only, 1.5 and 2.0 both.
  s.monitors = s.crtcs && (major > 1 || (major == 1 && minor >= 5));
  return s;
}

std::vector<MonitorInfo> read_monitors(Display* dpy, Window root, RandrSupport randr) {
  std::vector<MonitorInfo> monitors;
  if (randr.monitors) {
    int n = 0;
    // True asks for active monitors only.
    if (XRRMonitorInfo* list = XRRGetMonitors(dpy, root, True, &n); list != nullptr) {
      for (int i = 0; i < n; ++i) {
        const auto& m = list[i];
        monitors.push_back({{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
      }
      XRRFreeMonitors(list);
    }
  } else if (randr.crtcs) {
    crtc_monitors(dpy, root, monitors);
  }
  return monitors;
}

ScreenRect primary_monitor_rect(Display* dpy, RandrSupport randr) {
  const int screen = DefaultScreen(dpy);
  const std::vector<MonitorInfo> monitors = read_monitors(dpy, RootWindow(dpy, screen), randr);
  return choose_monitor(monitors, {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)});
}

}  // namespace qn::platform::linux_impl
