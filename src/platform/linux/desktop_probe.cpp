// The desktop probe on X11, from the properties a EWMH window manager keeps on the root window
// and on each client window.
//
// What it can tell:
// - the foreground window (_NET_ACTIVE_WINDOW) and whether it is full screen
//   (_NET_WM_STATE_FULLSCREEN), which is reported as Busy;
// - whether a window is maximised (_NET_WM_STATE_MAXIMIZED_VERT and _HORZ) and not full screen:
//   the window manager's word, since without a panel a maximised window covers the monitor too;
// - a window's outer rectangle: its position on the root, grown by the window manager's frame
//   (_NET_FRAME_EXTENTS) and shrunk by a client-drawn shadow (_GTK_FRAME_EXTENTS);
// - desktop and dock windows (_NET_WM_WINDOW_TYPE_DESKTOP / _DOCK), reported as "Progman" and
//   "Shell_TrayWnd"; other windows by the class part of WM_CLASS;
// - the owning process from _NET_WM_PID (only for clients on this host, by WM_CLIENT_MACHINE) and
//   its executable from /proc/PID/exe, browsers under their Windows image names;
// - the element under a point, judged from geometry alone: the topmost viewable client window
//   under the point (in _NET_CLIENT_LIST_STACKING order) gives the process, and a point inside the
//   top tab-strip band of a browser's client area counts as a tab item. Anything else is Other.
//
// What it cannot tell:
// - exclusive-mode games and presentation mode: X has no such states, so FullScreenGame and
//   Presentation are never reported (a full-screen game is still seen as a full-screen window);
// - real elements: there is no accessibility tree here, so buttons, texts and images of a tab
//   strip are never reported and no element has bounds; a browser with a window-manager title
//   bar has its tabs below that bar, and the probe points then land on the title bar (Other);
// - anything without a EWMH window manager: with no _NET_ACTIVE_WINDOW there is no foreground
//   window, and the verdict stays Shown;
// - windows of other users' processes, whose /proc/PID/exe cannot be read.
//
// The worker asks the same questions three times a second about a desktop that is mostly at rest,
// so what the probe reads is kept: the root's active window and client list, and of each window it
// was asked about its state, type, class, process, frame extents and geometry. It listens for what
// changes them: PropertyNotify on the root and on those windows; ConfigureNotify, Map, Unmap,
// Reparent and Destroy on those windows and on their window-manager frames (a frame that moves
// moves its client). Each pass first takes in the events that arrived, which costs the server
// nothing, and forgets only what they touched; a pass over a desktop at rest sends no request.
// Events are asked for before a window is read, so no change between the two is lost. Windows
// that are neither the active one nor in the client list are forgotten when either changes.
// The X connection is opened once, on the first query; if that fails every answer is empty.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/desktop_probe.h"
#include "platform/linux/x11_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qn::platform {
namespace {

// Chromium and Firefox draw their tab strip at the top of their client area; a point in this
// band (in pixels from the client top) is taken for a tab.
constexpr int32_t TAB_STRIP_BAND = 40;
// The longest client list read; windows past it are not looked at.
constexpr long MAX_CLIENT_LIST = 4096;
// Frames nest a client a level or two below the root; a deeper chain is not followed further.
constexpr int MAX_FRAME_DEPTH = 16;

struct BrowserExecutable {
  std::string_view file_name;
  std::string_view image_name;
};

// The executables that /proc/PID/exe names for the browsers (and their usual launcher names),
// with the image name each has on Windows. Chromium's Windows executable is chrome.exe too.
constexpr BrowserExecutable BROWSER_EXECUTABLES[] = {
    {"firefox", "firefox.exe"},       {"firefox-esr", "firefox.exe"},     {"firefox-bin", "firefox.exe"},
    {"chrome", "chrome.exe"},         {"google-chrome", "chrome.exe"},    {"google-chrome-stable", "chrome.exe"},
    {"chromium", "chrome.exe"},       {"chromium-browser", "chrome.exe"}, {"msedge", "msedge.exe"},
    {"microsoft-edge", "msedge.exe"}, {"brave", "brave.exe"},             {"brave-browser", "brave.exe"},
    {"vivaldi", "vivaldi.exe"},       {"vivaldi-bin", "vivaldi.exe"},     {"opera", "opera.exe"},
    {"thorium", "thorium.exe"},       {"thorium-browser", "thorium.exe"}, {"waterfox", "waterfox.exe"},
    {"waterfox-bin", "waterfox.exe"}, {"zen", "zen.exe"},                 {"zen-bin", "zen.exe"},
};

const BrowserExecutable* find_browser(std::string_view file_name) {
  for (const auto& b : BROWSER_EXECUTABLES) {
    if (b.file_name == file_name) return &b;
  }
  return nullptr;
}

std::string host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// What the probe knows of one window. Each part is read on first use and forgotten when an event
// says it changed; a part that could not be read is remembered as missing.
struct WindowFacts {
  struct Geometry {
    ScreenRect client;  // the client area on the root, without the window manager's frame
    bool viewable = false;
  };
  std::optional<std::vector<unsigned long>> state;  // _NET_WM_STATE atoms
  std::optional<std::vector<unsigned long>> types;  // _NET_WM_WINDOW_TYPE atoms
  std::optional<std::optional<std::string>> wm_class;
  std::optional<std::vector<unsigned long>> frame_extents;
  std::optional<std::vector<unsigned long>> gtk_frame_extents;
  std::optional<uint32_t> pid;  // 0: none, or one of another host
  std::optional<std::optional<Geometry>> geometry;
  // The window-manager frame (the top-level ancestor) whose structure events count too; None for a
  // window that is top-level itself. Looked up before the geometry is first read.
  bool frame_known = false;
  Window frame = None;
};

class X11Probe final : public X11DesktopProbe {
 public:
  explicit X11Probe(std::optional<std::string> display_name) : display_name_(std::move(display_name)) {}
  ~X11Probe() override {
    if (dpy_ != nullptr) {
      linux_impl::forget_x11_errors(dpy_);
      XCloseDisplay(dpy_);
    }
  }

  void begin_pass() override {
    if (display() == nullptr) return;
    // Reads what the server has sent without waiting, and sends nothing.
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      take(ev);
    }
  }

  std::optional<NotificationState> notification_state() override {
    if (display() == nullptr) return std::nullopt;
    const Window w = active();
    if (w != 0 && has(state_of(w), atoms_.fullscreen)) return NotificationState::Busy;
    return NotificationState::Accepting;
  }

  WindowId foreground_window() override {
    if (display() == nullptr) return 0;
    return active();
  }

  std::optional<std::string> window_class(WindowId window) override {
    if (display() == nullptr || window == 0) return std::nullopt;
    WindowFacts& f = facts(window);
    if (!f.types) f.types = cardinals(window, atoms_.window_type, XA_ATOM, 64);
    if (has(*f.types, atoms_.type_desktop)) return std::string("Progman");
    if (has(*f.types, atoms_.type_dock)) return std::string("Shell_TrayWnd");
    if (!f.wm_class) f.wm_class = read_class(window);
    return *f.wm_class;
  }

  std::optional<ScreenRect> window_rect(WindowId window) override {
    auto geometry = geometry_of(window);
    if (!geometry) return std::nullopt;
    ScreenRect r = geometry->client;
    WindowFacts& f = facts(window);
    if (!f.frame_extents) f.frame_extents = cardinals(window, atoms_.frame_extents, XA_CARDINAL, 4);
    if (f.frame_extents->size() == 4) grow(r, *f.frame_extents, +1);  // left, right, top, bottom
    if (!f.gtk_frame_extents) f.gtk_frame_extents = cardinals(window, atoms_.gtk_frame_extents, XA_CARDINAL, 4);
    if (f.gtk_frame_extents->size() == 4) grow(r, *f.gtk_frame_extents, -1);
    return r;
  }

  bool maximized_not_full_screen(WindowId window) override {
    if (display() == nullptr || window == 0) return false;
    const auto& state = state_of(window);
    return has(state, atoms_.maximized_vert) && has(state, atoms_.maximized_horz) && !has(state, atoms_.fullscreen);
  }

  uint32_t window_process_id(WindowId window) override {
    if (display() == nullptr || window == 0) return 0;
    WindowFacts& f = facts(window);
    if (!f.pid) f.pid = read_pid(window);
    return *f.pid;
  }

  std::optional<std::string> process_image_name(uint32_t process_id) override {
    if (process_id == 0) return std::nullopt;
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", ec);
    if (ec) return std::nullopt;
    std::string path = target.string();
    // The executable was replaced while the process runs (a browser updated under it).
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    std::string file = std::filesystem::path(path).filename().string();
    if (file.empty()) return std::nullopt;
    return image_name_for_executable(file);
  }

  bool can_probe_elements() override { return display() != nullptr; }

  std::optional<ScreenElement> element_at(ScreenPoint point) override {
    if (display() == nullptr) return std::nullopt;
    const std::vector<unsigned long> stack = stacking();
    // Bottom to top: the last window under the point is the one the user sees there.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      const Window w = *it;
      auto geometry = geometry_of(w);
      if (!geometry || !geometry->viewable) continue;
      if (has(state_of(w), atoms_.hidden)) continue;
      auto outer = window_rect(w);
      if (!outer || !contains(*outer, point)) continue;

      ScreenElement element;
      const uint32_t pid = window_process_id(w);
      if (pid != 0) element.process_id = pid;
      element.kind = ElementKind::Other;
      const ScreenRect& client = geometry->client;
      if (pid != 0 && contains(client, point) && point.y < client.top + TAB_STRIP_BAND) {
        auto image = process_image_name(pid);
        if (image && is_browser_image_name(*image)) element.kind = ElementKind::TabItem;
      }
      return element;
    }
    return std::nullopt;
  }

  uint32_t own_process_id() override { return static_cast<uint32_t>(getpid()); }

  uint64_t requests_sent() override { return dpy_ == nullptr ? 0 : XNextRequest(dpy_) - first_request_; }

  int connection_fd() override { return dpy_ == nullptr ? -1 : ConnectionNumber(dpy_); }

 private:
  struct Atoms {
    Atom active_window, wm_state, fullscreen, maximized_vert, maximized_horz, hidden, window_type, type_desktop,
        type_dock, wm_pid, frame_extents, gtk_frame_extents, client_list_stacking, client_list;
  };

  static bool is_browser_image_name(const std::string& image) {
    return std::any_of(std::begin(BROWSER_EXECUTABLES), std::end(BROWSER_EXECUTABLES),
                       [&](const BrowserExecutable& b) { return b.image_name == image; });
  }

  static bool contains(const ScreenRect& r, ScreenPoint p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  }

  static bool has(const std::vector<unsigned long>& atoms, Atom wanted) {
    return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
  }

  static void grow(ScreenRect& r, const std::vector<unsigned long>& ext, int sign) {
    auto px = [](unsigned long v) { return static_cast<int32_t>(std::min<unsigned long>(v, 1u << 20)); };
    r.left -= sign * px(ext[0]);
    r.right += sign * px(ext[1]);
    r.top -= sign * px(ext[2]);
    r.bottom += sign * px(ext[3]);
  }

  Display* display() {
    if (tried_) return dpy_;
    tried_ = true;
    // libX11 makes itself thread-safe before the first connection (since 1.8), and this
    // connection is used by one thread only.
    dpy_ = XOpenDisplay(display_name_ ? display_name_->c_str() : nullptr);
    if (dpy_ == nullptr) return nullptr;
    // Every error on the probe's connection is expected (a window closes between two queries) and
    // becomes a failed request, never the end of the process.
    linux_impl::watch_x11_errors(dpy_);
    first_request_ = XNextRequest(dpy_);
    root_ = DefaultRootWindow(dpy_);
    const char* names[] = {"_NET_ACTIVE_WINDOW",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_WM_WINDOW_TYPE_DOCK",
                           "_NET_WM_PID",
                           "_NET_FRAME_EXTENTS",
                           "_GTK_FRAME_EXTENTS",
                           "_NET_CLIENT_LIST_STACKING",
                           "_NET_CLIENT_LIST"};
    static_assert(sizeof(names) / sizeof(names[0]) == sizeof(Atoms) / sizeof(Atom));
    Atom out[sizeof(Atoms) / sizeof(Atom)];
    XInternAtoms(dpy_, const_cast<char**>(names), static_cast<int>(std::size(names)), False, out);
    std::memcpy(&atoms_, out, sizeof out);
    host_ = host_name();
    // Before the root is first read: the active window and the client list change there.
    reselect(root_);
    return dpy_;
  }

  // --- what the server reports ---

  void take(const XEvent& ev) {
    switch (ev.type) {
      case PropertyNotify:
        property_changed(ev.xproperty.window, ev.xproperty.atom);
        break;
      case ConfigureNotify:
        moved(ev.xconfigure.window);
        break;
      case MapNotify:
        moved(ev.xmap.window);
        break;
      case UnmapNotify:
        moved(ev.xunmap.window);
        break;
      case GravityNotify:
        moved(ev.xgravity.window);
        break;
      case ReparentNotify:
        // Managed, unmanaged or moved into another frame: the frame is looked up again.
        if (auto it = windows_.find(ev.xreparent.window); it != windows_.end()) {
          drop_frame(it->second);
          it->second.geometry.reset();
        } else {
          moved(ev.xreparent.window);
        }
        break;
      case DestroyNotify:
        destroyed(ev.xdestroywindow.window);
        break;
      default:
        break;
    }
  }

  void property_changed(Window w, Atom a) {
    if (w == root_) {
      if (a == atoms_.active_window) active_.reset();
      if (a == atoms_.client_list_stacking || a == atoms_.client_list) stack_.reset();
      return;
    }
    auto it = windows_.find(w);
    if (it == windows_.end()) return;
    WindowFacts& f = it->second;
    if (a == atoms_.wm_state) f.state.reset();
    if (a == atoms_.window_type) f.types.reset();
    if (a == XA_WM_CLASS) f.wm_class.reset();
    if (a == atoms_.frame_extents) f.frame_extents.reset();
    if (a == atoms_.gtk_frame_extents) f.gtk_frame_extents.reset();
    if (a == atoms_.wm_pid || a == XA_WM_CLIENT_MACHINE) f.pid.reset();
  }

  // The window, or the frame of a window we know, changed its place, size, stacking or mapping.
  void moved(Window w) {
    if (auto it = windows_.find(w); it != windows_.end()) it->second.geometry.reset();
    if (auto it = frames_.find(w); it != frames_.end()) {
      if (auto client = windows_.find(it->second); client != windows_.end()) client->second.geometry.reset();
    }
  }

  void destroyed(Window w) {
    if (auto it = frames_.find(w); it != frames_.end()) {
      const Window client = it->second;
      frames_.erase(it);
      if (auto c = windows_.find(client); c != windows_.end()) {
        c->second.frame_known = false;
        c->second.frame = None;
        c->second.geometry.reset();
      }
    }
    if (auto it = windows_.find(w); it != windows_.end()) {
      drop_frame(it->second);
      windows_.erase(it);
    }
  }

  // --- what is remembered ---

  // The events the probe wants of `w` in the roles it has now; none once it has none.
  void reselect(Window w) {
    long mask = NoEventMask;
    if (w == root_) mask |= PropertyChangeMask;
    if (windows_.contains(w)) mask |= PropertyChangeMask | StructureNotifyMask;
    if (frames_.contains(w)) mask |= StructureNotifyMask;
    XSelectInput(dpy_, w, mask);
  }

  WindowFacts& facts(Window w) {
    auto [it, added] = windows_.try_emplace(w);
    if (added) reselect(w);
    return it->second;
  }

  void drop_frame(WindowFacts& f) {
    const Window frame = f.frame;
    f.frame_known = false;
    f.frame = None;
    if (frame == None) return;
    frames_.erase(frame);
    reselect(frame);
  }

  // Forgets every window that is neither the active one nor in the client list as last read.
  void prune() {
    std::unordered_set<Window> keep;
    if (active_ && *active_ != 0) keep.insert(*active_);
    if (stack_) keep.insert(stack_->begin(), stack_->end());
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (keep.contains(it->first)) {
        ++it;
        continue;
      }
      const Window w = it->first;
      drop_frame(it->second);
      it = windows_.erase(it);
      reselect(w);
    }
  }

  Window active() {
    if (!active_) {
      auto v = cardinals(root_, atoms_.active_window, XA_WINDOW, 1);
      active_ = v.empty() ? Window{0} : Window{v[0]};
      prune();
    }
    return *active_;
  }

  const std::vector<unsigned long>& stacking() {
    if (!stack_) {
      auto v = cardinals(root_, atoms_.client_list_stacking, XA_WINDOW, MAX_CLIENT_LIST);
      if (v.empty()) v = cardinals(root_, atoms_.client_list, XA_WINDOW, MAX_CLIENT_LIST);
      stack_ = std::move(v);
      prune();
    }
    return *stack_;
  }

  const std::vector<unsigned long>& state_of(Window w) {
    WindowFacts& f = facts(w);
    if (!f.state) f.state = cardinals(w, atoms_.wm_state, XA_ATOM, 64);
    return *f.state;
  }

  std::optional<WindowFacts::Geometry> geometry_of(Window w) {
    if (display() == nullptr || w == 0) return std::nullopt;
    WindowFacts& f = facts(w);
    if (!f.geometry) {
      // The frame's events are asked for before the place is read, as the window's are.
      if (!f.frame_known) find_frame(w, f);
      f.geometry = read_geometry(w);
    }
    return *f.geometry;
  }

  // --- reading from the server ---

  // A 32-bit property of the given type, at most `max` items; empty when absent or of another
  // type (Xlib hands 32-bit items over as longs).
  std::vector<unsigned long> cardinals(Window w, Atom property, Atom type, long max) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy_, w, property, 0, max, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        actual == type && format == 32 && data != nullptr) {
      auto* items = reinterpret_cast<unsigned long*>(data);
      out.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  std::optional<std::string> text_property(Window w, Atom property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(dpy_, w, property, 0, 256, False, AnyPropertyType, &actual, &format, &count, &after,
                           &data) == Success &&
        actual != None && format == 8 && data != nullptr) {
      out = std::string(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  std::optional<std::string> read_class(Window w) {
    XClassHint hint{};
    if (XGetClassHint(dpy_, w, &hint) == 0) return std::nullopt;
    std::optional<std::string> cls;
    if (hint.res_class != nullptr) cls = std::string(hint.res_class);
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return cls;
  }

  uint32_t read_pid(Window w) {
    auto pid = cardinals(w, atoms_.wm_pid, XA_CARDINAL, 1);
    if (pid.empty() || pid[0] == 0 || pid[0] > UINT32_MAX) return 0;
    // A client of another host names a process id of that host.
    auto machine = text_property(w, XA_WM_CLIENT_MACHINE);
    if (machine && !machine->empty() && *machine != host_) return 0;
    return static_cast<uint32_t>(pid[0]);
  }

  // Walks up to the child of the root that holds `w` (the window manager's frame, when it has one).
  void find_frame(Window w, WindowFacts& f) {
    f.frame_known = true;
    Window at = w;
    for (int depth = 0; depth < MAX_FRAME_DEPTH; ++depth) {
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      const Status ok = XQueryTree(dpy_, at, &root, &parent, &children, &count);
      if (children != nullptr) XFree(children);
      if (ok == 0 || parent == None || parent == root) break;
      at = parent;
    }
    if (at == w || frames_.contains(at) || windows_.contains(at)) return;
    f.frame = at;
    frames_[at] = w;
    reselect(at);
  }

  std::optional<WindowFacts::Geometry> read_geometry(Window w) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy_, w, &attrs) == 0) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child) == 0) return std::nullopt;
    return WindowFacts::Geometry{ScreenRect{x, y, x + attrs.width, y + attrs.height}, attrs.map_state == IsViewable};
  }

  std::optional<std::string> display_name_;
  Display* dpy_ = nullptr;
  bool tried_ = false;
  unsigned long first_request_ = 0;
  Window root_ = None;
  Atoms atoms_{};
  std::string host_;
  std::optional<Window> active_;                    // 0: none
  std::optional<std::vector<unsigned long>> stack_;  // bottom to top
  std::unordered_map<Window, WindowFacts> windows_;
  std::unordered_map<Window, Window> frames_;  // frame -> its client
};

}  // namespace

std::string image_name_for_executable(const std::string& file_name) {
  if (const auto* b = find_browser(file_name)) return std::string(b->image_name);
  return file_name;
}

std::unique_ptr<X11DesktopProbe> make_x11_desktop_probe(std::optional<std::string> display_name) {
  return std::make_unique<X11Probe>(std::move(display_name));
}

std::unique_ptr<DesktopProbe> make_desktop_probe(std::optional<std::string> display_name) {
  return make_x11_desktop_probe(std::move(display_name));
}

}  // namespace qn::platform
