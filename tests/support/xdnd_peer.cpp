/*
 * Plays both ends of an XDND drag over client messages and the XdndSelection selection. The source
 * side runs in the caller's thread: it finds a window, offers types, drops once accepted and
 * serves the data until the target finishes or the deadline passes. The target side answers on its
 * own thread, which has the display connection to itself between the end of the constructor and
 * the join in the destructor. Other threads see its progress through atomic counters and a string
 * guarded by a mutex.
 */
#include "support/xdnd_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// XESetError: errors of this connection only (a window gone meanwhile) are passed over.
#include <X11/Xlibint.h>
#undef min
#undef max

#include <algorithm>

#include "support/deadline.h"

namespace qn::test {
namespace {

using Clock = std::chrono::steady_clock;

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// An empty event mask makes the server deliver the event to the client that created `to`, whatever
// that client selected for.
void send_message(Display* dpy, Window to, Window window, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = dpy;
  ev.xclient.window = window;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(dpy, to, False, NoEventMask, &ev);
  XFlush(dpy);
}

// Only the presence of one ATOM item counts; the version stored in it is not compared. A property
// of another type still returns Success, but with no items, hence the checks on type and n.
bool aware(Display* dpy, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(dpy, w, atom(dpy, "XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &n,
                                        &after, &data) == Success &&
                     type == XA_ATOM && n == 1;
  if (data != nullptr) XFree(data);
  return found;
}

// The next event, waiting until the deadline; false once it passed.
bool next_event(Display* dpy, XEvent& ev, Clock::time_point deadline) {
  for (;;) {
    // Xlib may already have read events into its queue while waiting for some reply, and the
    // socket would not turn readable for those, so the queue is looked at before polling. Queued
    // events are therefore handed out even after the deadline.
    if (XPending(dpy) > 0) {
      XNextEvent(dpy, &ev);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, 100)));
  }
}

int ignore_error(Display*, xError*, XExtCodes*, int* ret_code) {
  *ret_code = 0;
  // Nonzero tells Xlib the error is dealt with, so it does not go on to the process-wide handler,
  // whose default ends the program.
  return 1;
}

// XAddExtension only reserves a slot on this Display, with no extension needed in the server,
// which keeps the hook off other connections.
void ignore_errors(Display* dpy) {
  if (XExtCodes* codes = XAddExtension(dpy); codes != nullptr) XESetError(dpy, codes->extension, ignore_error);
}

}  // namespace

// One deadline covers the whole exchange. When it runs out, the flags set so far show which stage
// was reached; a display that cannot be opened leaves them all false.
XdndDrop xdnd_drop_at(const std::string& display, int x, int y, const std::string& uri_list,
                      const std::vector<std::string>& types, std::chrono::milliseconds limit) {
  XdndDrop result;
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return result;
  ignore_errors(dpy);
  const Window root = DefaultRootWindow(dpy);
  const Window source = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom selection = atom(dpy, "XdndSelection");
  // Ownership comes before the first message, because the target fetches the data by converting
  // this selection.
  XSetSelectionOwner(dpy, selection, source, CurrentTime);

  // The XdndAware window under the point: a top-level one or one of its children.
  Window target = None;
  // Each round asks for the child of `from` under the point and steps into it, so a window
  // manager's frame without XdndAware is passed through to the client inside. The outermost aware
  // window wins.
  for (Window from = root, child = None;; from = child) {
    int cx = 0, cy = 0;
    if (!XTranslateCoordinates(dpy, root, from, x, y, &cx, &cy, &child) || child == None) break;
    if (aware(dpy, child)) {
      target = child;
      break;
    }
  }
  result.found = target != None;
  if (target != None) {
    std::vector<Atom> offered;
    for (const auto& t : types) offered.push_back(atom(dpy, t.c_str()));
    // XdndEnter has three type slots, all read below: a single type becomes {type, None, None}.
    offered.resize(std::max<size_t>(offered.size(), 3), None);
    const auto deadline = Clock::now() + scaled(limit);
    // The protocol version, 5, sits in the top byte of the second value.
    send_message(dpy, target, target, atom(dpy, "XdndEnter"), static_cast<long>(source), 5L << 24,
                 static_cast<long>(offered[0]), static_cast<long>(offered[1]), static_cast<long>(offered[2]));
    // The root point is packed into one value, x in the high half: (100, 50) gives 100 * 65536 +
    // 50 = 6553650.
    send_message(dpy, target, target, atom(dpy, "XdndPosition"), static_cast<long>(source), 0,
                 (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(atom(dpy, "XdndActionCopy")));
    bool answered = false;
    bool dropped = false;
    XEvent ev;
    while (next_event(dpy, ev, deadline)) {
      if (ev.type == ClientMessage && ev.xclient.message_type == atom(dpy, "XdndStatus")) {
        answered = true;
        result.accepted = (ev.xclient.data.l[1] & 1) != 0;
        if (!result.accepted) {
          send_message(dpy, target, target, atom(dpy, "XdndLeave"), static_cast<long>(source), 0, 0, 0, 0);
          break;
        }
        // A target may send XdndStatus more than once, but the drop must go out a single time.
        if (!dropped) {
          dropped = true;
          send_message(dpy, target, target, atom(dpy, "XdndDrop"), static_cast<long>(source), 0, CurrentTime, 0, 0);
        }
      } else if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        result.list_asked = true;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None means refusal; it is replaced only after the data has been written, since the
        // requestor reads the property when this event reaches it.
        reply.xselection.property = None;
        if (r.target == atom(dpy, "text/uri-list")) {
          XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
          reply.xselection.property = r.property;
        }
        XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
      } else if (ev.type == ClientMessage && ev.xclient.message_type == atom(dpy, "XdndFinished")) {
        result.finished = true;
        result.finished_taken = (ev.xclient.data.l[1] & 1) != 0;
        break;
      }
    }
    (void)answered;
  }
  XDestroyWindow(dpy, source);
  XCloseDisplay(dpy);
  return result;
}

XdndTarget::XdndTarget(const std::string& display, int x, int y, int width, int height) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  ignore_errors(dpy);
  dpy_ = dpy;
  XSetWindowAttributes attrs{};
  // Keeps a window manager from framing or moving the window, so it stays at the given point.
  attrs.override_redirect = True;
  attrs.background_pixel = 0x335577;
  window_ =
      XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  const long version = 5;
  XChangeProperty(dpy, window_, atom(dpy, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XMapRaised(dpy, window_);
  // Waits until the server has handled the requests, so another connection can find the window
  // once the constructor returns.
  XSync(dpy, False);
  ok_ = true;
  thread_ = std::thread([this] { serve(); });
}

// The byte in the pipe wakes serve() from its endless poll. The join must come before the display
// and the pipe are closed, as the thread uses both until it returns.
XdndTarget::~XdndTarget() {
  if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (dpy_ != nullptr) {
    auto* dpy = static_cast<Display*>(dpy_);
    XDestroyWindow(dpy, window_);
    XCloseDisplay(dpy);
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<std::string> XdndTarget::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void XdndTarget::serve() {
  auto* dpy = static_cast<Display*>(dpy_);
  const Atom uri_list = atom(dpy, "text/uri-list"), property = atom(dpy, "XDND_TEST_DATA");
  Window source = None;
  bool takes = false;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == ClientMessage) {
        const XClientMessageEvent& m = ev.xclient;
        const auto from = static_cast<Window>(m.data.l[0]);
        if (m.message_type == atom(dpy, "XdndEnter")) {
          ++enters_;
          source = from;
          // Bit 0 of the second value says there are more types than the three slots hold; such an
          // offer is accepted without looking up the rest. The answer is kept for every
          // XdndPosition until the next XdndEnter.
          takes = m.data.l[2] == static_cast<long>(uri_list) || m.data.l[3] == static_cast<long>(uri_list) ||
                  m.data.l[4] == static_cast<long>(uri_list) || (m.data.l[1] & 1) != 0;
        } else if (m.message_type == atom(dpy, "XdndPosition")) {
          ++positions_;
          send_message(dpy, from, from, atom(dpy, "XdndStatus"), static_cast<long>(window_), takes ? 1 : 0, 0, 0,
                       takes ? static_cast<long>(atom(dpy, "XdndActionCopy")) : 0);
        } else if (m.message_type == atom(dpy, "XdndLeave")) {
          ++leaves_;
          source = None;
        } else if (m.message_type == atom(dpy, "XdndDrop")) {
          ++drops_;
          // The data comes later as a SelectionNotify; the time passed on is the one the source
          // put into its XdndDrop.
          XConvertSelection(dpy, atom(dpy, "XdndSelection"), uri_list, property, window_,
                            static_cast<Time>(m.data.l[2]));
          XFlush(dpy);
        }
      } else if (ev.type == SelectionNotify && ev.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so up to 4 MiB are read, and True deletes the property
        // once it was read to its end.
        if (XGetWindowProperty(dpy, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success &&
            data != nullptr) {
          // Stored before XdndFinished goes out, so a test that saw the drop finish can already
          // get the list from received().
          std::lock_guard lock(mutex_);
          received_ = std::string(reinterpret_cast<const char*>(data), n);
        }
        if (data != nullptr) XFree(data);
        if (source != None) {
          send_message(dpy, source, source, atom(dpy, "XdndFinished"), static_cast<long>(window_), 1,
                       static_cast<long>(atom(dpy, "XdndActionCopy")), 0, 0);
        }
        source = None;
      }
    }
    // XPending has emptied the queue and flushed the output, so sleeping without a timeout misses
    // nothing.
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents != 0) return;
  }
}

}  // namespace qn::test
