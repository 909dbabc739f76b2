#pragma once
// What the X11 window system shares with the facilities that work on its connection and its window
// (drag and drop): the display, the root window, and a first look at each event of its pump. For
// the platform's own backends only.
#include <vector>

#include <X11/Xlib.h>

#include "platform/window_system.h"

namespace qn::platform::linux_impl {

// Takes the events it knows from the pump, before the window system looks at them.
class X11EventHook {
 public:
  virtual ~X11EventHook() = default;
  // True when the event was the hook's (the window system then passes it over); it may add window
  // events of its own to `out`, in order with the others.
  virtual bool handle(XEvent& event, std::vector<WindowEvent>& out) = 0;
};

class X11Host {
 public:
  virtual ~X11Host() = default;
  virtual Display* display() const = 0;
  virtual Window root_window() const = 0;
  // One hook at a time; nullptr removes it.
  virtual void set_event_hook(X11EventHook* hook) = 0;
};

// The X11 side of a window system; nullptr when it is another one.
inline X11Host* x11_host(WindowSystem& windows) { return dynamic_cast<X11Host*>(&windows); }

}  // namespace qn::platform::linux_impl
