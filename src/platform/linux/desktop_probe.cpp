// The desktop probe on X11, from the properties a EWMH window manager keeps on the root window
// and on each client window.
//
// What it can tell:
// - the foreground window (_NET_ACTIVE_WINDOW) and whether it is full screen
//   (_NET_WM_STATE_FULLSCREEN), which is reported as Busy;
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
// The X connection is opened once, on the first query; if that fails every answer is empty.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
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

class X11DesktopProbe final : public DesktopProbe {
 public:
  explicit X11DesktopProbe(std::optional<std::string> display_name) : display_name_(std::move(display_name)) {}
  ~X11DesktopProbe() override {
    if (dpy_ != nullptr) {
      linux_impl::forget_x11_errors(dpy_);
      XCloseDisplay(dpy_);
    }
  }

  std::optional<NotificationState> notification_state() override {
    if (display() == nullptr) return std::nullopt;
    const WindowId active = foreground_window();
    if (active != 0 && has_atom(active, atoms_.wm_state, atoms_.fullscreen)) return NotificationState::Busy;
    return NotificationState::Accepting;
  }

  WindowId foreground_window() override {
    if (display() == nullptr) return 0;
    auto v = cardinals(root_, atoms_.active_window, XA_WINDOW, 1);
    return v.empty() ? 0 : v[0];
  }

  std::optional<std::string> window_class(WindowId window) override {
    if (display() == nullptr || window == 0) return std::nullopt;
    if (has_atom(window, atoms_.window_type, atoms_.type_desktop)) return std::string("Progman");
    if (has_atom(window, atoms_.window_type, atoms_.type_dock)) return std::string("Shell_TrayWnd");
    XClassHint hint{};
    if (XGetClassHint(dpy_, window, &hint) == 0) return std::nullopt;
    std::optional<std::string> cls;
    if (hint.res_class != nullptr) cls = std::string(hint.res_class);
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return cls;
  }

  std::optional<ScreenRect> window_rect(WindowId window) override {
    auto client = client_rect(window);
    if (!client) return std::nullopt;
    ScreenRect r = *client;
    auto frame = cardinals(window, atoms_.frame_extents, XA_CARDINAL, 4);  // left, right, top, bottom
    if (frame.size() == 4) grow(r, frame, +1);
    auto shadow = cardinals(window, atoms_.gtk_frame_extents, XA_CARDINAL, 4);
    if (shadow.size() == 4) grow(r, shadow, -1);
    return r;
  }

  uint32_t window_process_id(WindowId window) override {
    if (display() == nullptr || window == 0) return 0;
    auto pid = cardinals(window, atoms_.wm_pid, XA_CARDINAL, 1);
    if (pid.empty() || pid[0] == 0 || pid[0] > UINT32_MAX) return 0;
    // A client of another host names a process id of that host.
    auto machine = text_property(window, XA_WM_CLIENT_MACHINE);
    if (machine && !machine->empty() && *machine != host_) return 0;
    return static_cast<uint32_t>(pid[0]);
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
    auto stack = cardinals(root_, atoms_.client_list_stacking, XA_WINDOW, 4096);
    if (stack.empty()) stack = cardinals(root_, atoms_.client_list, XA_WINDOW, 4096);
    // Bottom to top: the last window under the point is the one the user sees there.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      const Window w = *it;
      XWindowAttributes attrs;
      if (XGetWindowAttributes(dpy_, w, &attrs) == 0 || attrs.map_state != IsViewable) continue;
      if (has_atom(w, atoms_.wm_state, atoms_.hidden)) continue;
      auto outer = window_rect(w);
      if (!outer || !contains(*outer, point)) continue;

      ScreenElement element;
      const uint32_t pid = window_process_id(w);
      if (pid != 0) element.process_id = pid;
      element.kind = ElementKind::Other;
      auto client = client_rect(w);
      if (pid != 0 && client && contains(*client, point) && point.y < client->top + TAB_STRIP_BAND) {
        auto image = process_image_name(pid);
        if (image && is_browser_image_name(*image)) element.kind = ElementKind::TabItem;
      }
      return element;
    }
    return std::nullopt;
  }

  uint32_t own_process_id() override { return static_cast<uint32_t>(getpid()); }

 private:
  struct Atoms {
    Atom active_window, wm_state, fullscreen, hidden, window_type, type_desktop, type_dock, wm_pid, frame_extents,
        gtk_frame_extents, client_list_stacking, client_list;
  };

  static bool is_browser_image_name(const std::string& image) {
    return std::any_of(std::begin(BROWSER_EXECUTABLES), std::end(BROWSER_EXECUTABLES),
                       [&](const BrowserExecutable& b) { return b.image_name == image; });
  }

  static bool contains(const ScreenRect& r, ScreenPoint p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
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
    root_ = DefaultRootWindow(dpy_);
    const char* names[] = {"_NET_ACTIVE_WINDOW",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_FULLSCREEN",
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
    return dpy_;
  }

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

  bool has_atom(Window w, Atom property, Atom wanted) {
    auto atoms = cardinals(w, property, XA_ATOM, 64);
    return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
  }

  // The client area on the root, without the window manager's frame.
  std::optional<ScreenRect> client_rect(WindowId window) {
    if (display() == nullptr || window == 0) return std::nullopt;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy_, window, &attrs) == 0) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (XTranslateCoordinates(dpy_, window, root_, 0, 0, &x, &y, &child) == 0) return std::nullopt;
    return ScreenRect{x, y, x + attrs.width, y + attrs.height};
  }

  std::optional<std::string> display_name_;
  Display* dpy_ = nullptr;
  bool tried_ = false;
  Window root_ = None;
  Atoms atoms_{};
  std::string host_;
};

}  // namespace

std::string image_name_for_executable(const std::string& file_name) {
  if (const auto* b = find_browser(file_name)) return std::string(b->image_name);
  return file_name;
}

std::unique_ptr<DesktopProbe> make_x11_desktop_probe(std::optional<std::string> display_name) {
  return std::make_unique<X11DesktopProbe>(std::move(display_name));
}

std::unique_ptr<DesktopProbe> make_desktop_probe(std::optional<std::string> display_name) {
  return make_x11_desktop_probe(std::move(display_name));
}

}  // namespace qn::platform
