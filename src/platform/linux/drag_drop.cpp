// XDND, version 5 (freedesktop.org's drag-and-drop protocol for X), on the notch window.
//
// Target: the window is XdndAware; a source sends XdndEnter (its types), XdndPosition while the
// pointer moves over the window (answered with XdndStatus), then XdndLeave or XdndDrop. On the drop
// the window asks for the XdndSelection as text/uri-list, and once the list has come it tells the
// source XdndFinished and hands the files on as FilesDropped.
//
// Source: the window owns the XdndSelection and grabs the pointer, then runs its own loop on the
// connection, taking only the events of the drag (the window system's own stay queued for its next
// pump): it finds the XdndAware window under the pointer, sends it XdndEnter, XdndPosition and
// XdndLeave as the pointer goes, and on the release XdndDrop, serving the list to the target until
// it says XdndFinished.
#include "platform/linux/drag_drop.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <system_error>

#include "platform/linux/x11_window_link.h"
#include "platform/linux/xdnd_rules.h"

namespace qn::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long XDND_VERSION = 5;
// A drop's list of files is read in one piece of at most this size.
constexpr long MAX_URI_LIST = 4 * 1024 * 1024;

struct Atoms {
  Atom aware, proxy, enter, position, status, leave, drop, finished, selection, type_list, action_copy, action_move,
      action_list, uri_list, targets, incr, data;
};

Atoms intern_atoms(Display* dpy) {
  std::array<const char*, 17> names = {
      "XdndAware",      "XdndProxy",     "XdndEnter",     "XdndPosition", "XdndStatus",     "XdndLeave",
      "XdndDrop",       "XdndFinished",  "XdndSelection", "XdndTypeList", "XdndActionCopy", "XdndActionMove",
      "XdndActionList", "text/uri-list", "TARGETS",       "INCR",         "QUARTZNOOK_XDND"};
  std::array<Atom, 17> a{};
  XInternAtoms(dpy, const_cast<char**>(names.data()), static_cast<int>(names.size()), False, a.data());
  return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16]};
}

std::string local_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// A window property of 32-bit items (atoms, windows), or nothing when it is not there as that type.
std::vector<unsigned long> property_items(Display* dpy, Window w, Atom property, Atom type, long max_items) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, w, property, 0, max_items, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      actual == type && format == 32 && data != nullptr) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

// A window that takes drops: where the messages go, and the protocol version both speak.
struct DropTarget {
  Window window = None;  // the XdndAware window under the pointer
  Window to = None;      // where its messages are sent: the window or its proxy
  long version = 0;
  bool operator==(const DropTarget&) const = default;
};

class X11DragDrop final : public DragDrop, public linux_impl::X11EventHook {
 public:
  X11DragDrop(linux_impl::X11Host& host, X11DragDropOptions options)
      : host_(host),
        dpy_(host.display()),
        root_(host.root_window()),
        options_(options),
        atoms_(intern_atoms(dpy_)),
        local_host_(local_host_name()) {
    host_.set_event_hook(this);
  }
  ~X11DragDrop() override {
    host_.set_event_hook(nullptr);
    if (accepting_ != None) {
      XDeleteProperty(dpy_, accepting_, atoms_.aware);
      XFlush(dpy_);
    }
  }

  bool accept_files(NotchWindow& window) override {
    accepting_ = static_cast<Window>(window.id());
    const long version = XDND_VERSION;
    XChangeProperty(dpy_, accepting_, atoms_.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XFlush(dpy_);
    return true;
  }

  DragOutcome drag_file_out(NotchWindow& window, const std::filesystem::path& file) override;

  bool handle(XEvent& ev, std::vector<WindowEvent>& out) override {
    switch (ev.type) {
      case ClientMessage:
        if (accepting_ == None || ev.xclient.window != accepting_) return false;
        return target_message(ev.xclient);
      case SelectionNotify:
        if (ev.xselection.requestor != accepting_ || ev.xselection.selection != atoms_.selection) return false;
        receive_list(ev.xselection, out);
        return true;
      case SelectionRequest:
        if (ev.xselectionrequest.selection != atoms_.selection) return false;
        serve(ev.xselectionrequest);  // a target asking late, after the drag's own loop ended
        return true;
      case SelectionClear:
        if (ev.xselectionclear.selection != atoms_.selection) return false;
        offered_.clear();
        return true;
      default:
        return false;
    }
  }

 private:
  // --- Target.

  void send(Window to, Window window, Atom type, std::array<long, 5> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy_;
    ev.xclient.window = window;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    for (size_t i = 0; i < data.size(); ++i) ev.xclient.data.l[i] = data[i];
    XSendEvent(dpy_, to, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

  bool target_message(const XClientMessageEvent& m) {
    const auto source = static_cast<Window>(m.data.l[0]);
    if (m.message_type == atoms_.enter) {
      incoming_ = source;
      std::vector<unsigned long> types;
      if ((m.data.l[1] & 1) != 0) {
        types = property_items(dpy_, source, atoms_.type_list, XA_ATOM, 1024);
      } else {
        types = {static_cast<unsigned long>(m.data.l[2]), static_cast<unsigned long>(m.data.l[3]),
                 static_cast<unsigned long>(m.data.l[4])};
      }
      offered_files_ = std::find(types.begin(), types.end(), atoms_.uri_list) != types.end();
      awaiting_list_ = false;
      return true;
    }
    if (source != incoming_ || incoming_ == None) return true;  // a source we never heard enter
    if (m.message_type == atoms_.position) {
      send(source, source, atoms_.status,
           {static_cast<long>(accepting_), offered_files_ ? 3 : 2, 0, 0,
            offered_files_ ? static_cast<long>(atoms_.action_copy) : 0});
    } else if (m.message_type == atoms_.leave) {
      incoming_ = None;
    } else if (m.message_type == atoms_.drop) {
      if (!offered_files_) {
        finish(false);
      } else {
        awaiting_list_ = true;
        XConvertSelection(dpy_, atoms_.selection, atoms_.uri_list, atoms_.data, accepting_,
                          static_cast<Time>(m.data.l[2]));
        XFlush(dpy_);
      }
    }
    return true;
  }

  void finish(bool taken) {
    if (incoming_ != None) {
      send(incoming_, incoming_, atoms_.finished,
           {static_cast<long>(accepting_), taken ? 1 : 0, taken ? static_cast<long>(atoms_.action_copy) : 0, 0, 0});
    }
    incoming_ = None;
    awaiting_list_ = false;
  }

  void receive_list(const XSelectionEvent& sel, std::vector<WindowEvent>& out) {
    if (!awaiting_list_) return;
    std::optional<std::string> list;
    if (sel.property != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, accepting_, sel.property, 0, MAX_URI_LIST / 4, True, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
          type != atoms_.incr && format == 8 && after == 0 && data != nullptr) {
        list.emplace(reinterpret_cast<const char*>(data), count);
      }
      if (data != nullptr) XFree(data);
    }
    if (list) out.emplace_back(FilesDropped{parse_uri_list(*list, local_host_)});
    finish(list.has_value());
  }

  // --- Source.

  void serve(const XSelectionRequestEvent& r) {
    XEvent reply{};
    XSelectionEvent& n = reply.xselection;
    n.type = SelectionNotify;
    n.display = dpy_;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.time = r.time;
    const Atom property = r.property != None ? r.property : r.target;  // an old requestor names none
    n.property = None;
    if (r.target == atoms_.targets) {
      const Atom list[] = {atoms_.targets, atoms_.uri_list};
      XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), 2);
      n.property = property;
    } else if (r.target == atoms_.uri_list && !offered_.empty()) {
      XChangeProperty(dpy_, r.requestor, property, atoms_.uri_list, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered_.data()), static_cast<int>(offered_.size()));
      n.property = property;
    }
    XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy_);
  }

  // The XdndAware window under the root point, the notch itself never.
  DropTarget target_at(int x, int y, Window self) {
    Window from = root_;
    for (int depth = 0; depth < 16; ++depth) {
      Window child = None;
      int cx = 0, cy = 0;
      if (!XTranslateCoordinates(dpy_, root_, from, x, y, &cx, &cy, &child) || child == None || child == self) {
        return {};
      }
      Window to = child;
      const auto proxy = property_items(dpy_, child, atoms_.proxy, XA_WINDOW, 1);
      if (!proxy.empty()) {
        // A proxy counts only when it names itself, so a stale property leads nowhere.
        const auto own = property_items(dpy_, static_cast<Window>(proxy[0]), atoms_.proxy, XA_WINDOW, 1);
        if (!own.empty() && own[0] == proxy[0]) to = static_cast<Window>(proxy[0]);
      }
      const auto aware = property_items(dpy_, to, atoms_.aware, XA_ATOM, 1);
      if (!aware.empty() && aware[0] >= 3) {
        return {child, to, std::min<long>(static_cast<long>(aware[0]), XDND_VERSION)};
      }
      from = child;
    }
    return {};
  }

  struct Predicate {
    X11DragDrop* self;
    Window window;
  };

  static Bool is_drag_event(Display*, XEvent* ev, XPointer arg) {
    const auto& p = *reinterpret_cast<const Predicate*>(arg);
    switch (ev->type) {
      case MotionNotify:
      case ButtonPress:
      case ButtonRelease:
      case KeyPress:
        return ev->xany.window == p.window;
      case ClientMessage:
        return ev->xclient.window == p.window && (ev->xclient.message_type == p.self->atoms_.status ||
                                                  ev->xclient.message_type == p.self->atoms_.finished);
      case SelectionRequest:
        return ev->xselectionrequest.selection == p.self->atoms_.selection;
      default:
        return False;
    }
  }

  // The next event of the drag, waiting until `deadline` (for ever without one); nothing once it
  // passed.
  std::optional<XEvent> next_drag_event(Window window, std::optional<Clock::time_point> deadline) {
    Predicate predicate{this, window};
    for (;;) {
      XEvent ev;
      if (XCheckIfEvent(dpy_, &ev, is_drag_event, reinterpret_cast<XPointer>(&predicate))) return ev;
      int ms = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        ms = static_cast<int>(std::min<int64_t>(left, INT_MAX));
      }
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      if (::poll(&fd, 1, ms) == 0) return std::nullopt;
      (void)XEventsQueued(dpy_, QueuedAfterReading);
    }
  }

  linux_impl::X11Host& host_;
  Display* dpy_;
  Window root_;
  X11DragDropOptions options_;
  Atoms atoms_;
  std::string local_host_;

  Window accepting_ = None;     // the window that takes drops
  Window incoming_ = None;      // the source of the drop under way
  bool offered_files_ = false;  // its offer holds a text/uri-list
  bool awaiting_list_ = false;  // dropped: the list is asked for

  std::string offered_;  // the list a drag out of the window serves
};

DragOutcome X11DragDrop::drag_file_out(NotchWindow& window, const std::filesystem::path& file) {
  const auto self = static_cast<Window>(window.id());
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return DragOutcome::Failed;
  offered_ = file_uri(absolute) + "\r\n";

  XSetSelectionOwner(dpy_, atoms_.selection, self, CurrentTime);
  if (XGetSelectionOwner(dpy_, atoms_.selection) != self) return DragOutcome::Failed;
  const Atom actions[] = {atoms_.action_copy, atoms_.action_move};
  XChangeProperty(dpy_, self, atoms_.action_list, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(actions), 2);
  if (XGrabPointer(dpy_, self, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime) != GrabSuccess) {
    return DragOutcome::Failed;
  }
  // Escape needs the keyboard, which the notch does not have; without it the drag still ends by
  // the button.
  const bool keyboard = XGrabKeyboard(dpy_, self, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  struct Ungrab {
    Display* dpy;
    bool keyboard;
    ~Ungrab() {
      XUngrabPointer(dpy, CurrentTime);
      if (keyboard) XUngrabKeyboard(dpy, CurrentTime);
      XFlush(dpy);
    }
  } ungrab{dpy_, keyboard};

  DropTarget target;
  bool awaiting_status = false, moved_since = false, accepted = false;
  int x = 0, y = 0;
  Time time = CurrentTime;
  auto position = [&] {
    send(target.to, target.window, atoms_.position,
         {static_cast<long>(self), 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), static_cast<long>(time),
          static_cast<long>(atoms_.action_copy)});
    awaiting_status = true;
    moved_since = false;
  };
  auto leave = [&] {
    if (target.window != None) send(target.to, target.window, atoms_.leave, {static_cast<long>(self), 0, 0, 0, 0});
  };
  auto follow = [&] {
    const DropTarget now = target_at(x, y, self);
    if (now == target) {
      if (target.window == None) return;
      if (awaiting_status) {
        moved_since = true;  // one position at a time: the newest follows the answer
      } else {
        position();
      }
      return;
    }
    leave();
    target = now;
    accepted = awaiting_status = false;
    if (target.window == None) return;
    send(target.to, target.window, atoms_.enter,
         {static_cast<long>(self), target.version << 24, static_cast<long>(atoms_.uri_list), 0, 0});
    position();
  };
  auto take_status = [&](const XClientMessageEvent& m) {
    if (static_cast<Window>(m.data.l[0]) != target.window) return;
    accepted = (m.data.l[1] & 1) != 0;
    awaiting_status = false;
    if (moved_since) position();
  };

  Window root_ret = None, child = None;
  int wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy_, root_, &root_ret, &child, &x, &y, &wx, &wy, &mask)) return DragOutcome::Failed;
  follow();
  DragStep step = drag_step(false, (mask & Button1Mask) != 0);
  while (step == DragStep::Continue) {
    auto ev = next_drag_event(self, std::nullopt);
    if (!ev) break;
    switch (ev->type) {
      case MotionNotify:
        x = ev->xmotion.x_root, y = ev->xmotion.y_root, time = ev->xmotion.time;
        follow();
        step = drag_step(false, (ev->xmotion.state & Button1Mask) != 0);
        break;
      case ButtonPress:
      case ButtonRelease: {
        // The state holds the buttons as they were before this one: only letting the left one go
        // changes whether it is held.
        const bool released_left = ev->type == ButtonRelease && ev->xbutton.button == Button1;
        x = ev->xbutton.x_root, y = ev->xbutton.y_root, time = ev->xbutton.time;
        step = drag_step(false, !released_left && (ev->xbutton.state & Button1Mask) != 0);
        break;
      }
      case KeyPress:
        step = drag_step(XLookupKeysym(&ev->xkey, 0) == XK_Escape, true);
        break;
      case ClientMessage:
        if (ev->xclient.message_type == atoms_.status) take_status(ev->xclient);
        break;
      case SelectionRequest:
        serve(ev->xselectionrequest);
        break;
    }
  }
  if (step == DragStep::Cancel) {
    leave();
    return DragOutcome::Cancelled;
  }
  if (target.window == None) return DragOutcome::NotTaken;

  // The answer to the last position decides; the files go only to a target that said yes.
  const auto status_by = Clock::now() + options_.status_wait;
  while (awaiting_status) {
    auto ev = next_drag_event(self, status_by);
    if (!ev) break;
    if (ev->type == ClientMessage && ev->xclient.message_type == atoms_.status) {
      moved_since = false;
      take_status(ev->xclient);
    }
    if (ev->type == SelectionRequest) serve(ev->xselectionrequest);
  }
  if (!accepted) {
    leave();
    return DragOutcome::NotTaken;
  }
  send(target.to, target.window, atoms_.drop, {static_cast<long>(self), 0, static_cast<long>(time), 0, 0});
  const auto finish_by = Clock::now() + options_.finish_wait;
  for (;;) {
    auto ev = next_drag_event(self, finish_by);
    if (!ev) return DragOutcome::NotTaken;  // it never said; the effect is not used anyway
    if (ev->type == SelectionRequest) serve(ev->xselectionrequest);
    if (ev->type == ClientMessage && ev->xclient.message_type == atoms_.finished &&
        static_cast<Window>(ev->xclient.data.l[0]) == target.window) {
      const bool taken = target.version < 5 || (ev->xclient.data.l[1] & 1) != 0;
      return taken ? DragOutcome::Dropped : DragOutcome::NotTaken;
    }
  }
}

}  // namespace

std::unique_ptr<DragDrop> make_x11_drag_drop(WindowSystem& windows, X11DragDropOptions options) {
  linux_impl::X11Host* host = linux_impl::x11_host(windows);
  if (host == nullptr) return nullptr;
  return std::make_unique<X11DragDrop>(*host, options);
}

std::unique_ptr<DragDrop> make_drag_drop(WindowSystem& windows) { return make_x11_drag_drop(windows); }

}  // namespace qn::platform
