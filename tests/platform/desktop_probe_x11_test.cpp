/*
 * Runs the X11 desktop probe against a private X server and checks what it reports of windows,
 * processes and points on the screen. The tests write through the fixture's own connection dpy_,
 * while the probe reads the same server through another, so a change must be synced before the
 * probe is asked. What the probe has already read it keeps until a new pass begins, which is why
 * later changes go through next_pass() and first reads need only sync(). Two plain tests at the
 * end need no server: one gives the probe a display that cannot be opened, the other checks the
 * mapping from executable names to image names.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/linux/desktop_probe.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/private_xvfb.h"

// After GoogleTest: Xlib's None and Bool macros break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qn::platform {
namespace {

namespace fs = std::filesystem;

// An Xvfb with no window manager: the test plays the window manager's part by setting the EWMH
// properties on the root and on its windows itself.
class X11ProbeTest : public test::OnPrivateXvfb<> {
 protected:
  // A failed ASSERT inside start_display() would leave only that helper. The wrapper ends SetUp
  // too, so the probe is not made for a display that never came up.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_display());
    probe_ = make_x11_desktop_probe(xvfb_->display);
  }
  // The order matters: the probe lets go of its connection while the server still runs, and the
  // child is dropped before the directory holding its executable is removed. exe_dir_ stays empty
  // in tests that start no process, and nothing is deleted then.
  void TearDown() override {
    probe_.reset();
    browser_process_.reset();
    if (!exe_dir_.empty()) fs::remove_all(exe_dir_);
    end_display();
  }

  // False makes the server create a name it has not seen yet, so a property can be set before
  // anyone else has used its atom.
  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

  // The border width is 0, so the position and size given are the whole window. A new window
  // starts on top of its siblings, and with no window manager to step in, mapping takes effect as
  // asked.
  Window window(int x, int y, int w, int h, const char* cls, bool map = true) {
    Window win = XCreateSimpleWindow(dpy_, root_, x, y, w, h, 0, 0, 0);
    XClassHint hint{const_cast<char*>("app"), const_cast<char*>(cls)};
    XSetClassHint(dpy_, win, &hint);
    if (map) XMapWindow(dpy_, win);
    return win;
  }
  // For format 32, Xlib reads an array of long, even where long has 64 bits, and the length counts
  // elements, not bytes. An empty list leaves the property in place with no elements, which is not
  // the same as deleting it.
  void set_cardinals(Window w, const char* prop, Atom type, std::vector<long> values) {
    XChangeProperty(dpy_, w, atom(prop), type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
  }
  void set_atoms(Window w, const char* prop, std::vector<const char*> names) {
    std::vector<long> values;
    for (auto* n : names) values.push_back(static_cast<long>(atom(n)));
    set_cardinals(w, prop, XA_ATOM, values);
  }
  void set_pid(Window w, pid_t pid) { set_cardinals(w, "_NET_WM_PID", XA_CARDINAL, {pid}); }
  void set_active(Window w) { set_cardinals(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<long>(w)}); }
  // EWMH lists the stacking from bottom to top, so the last window given is the one in front.
  void set_stacking(std::vector<Window> bottom_to_top) {
    std::vector<long> v(bottom_to_top.begin(), bottom_to_top.end());
    set_cardinals(root_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, v);
  }
  // Everything the test asked for is on the server before the probe looks.
  void sync() { XSync(dpy_, False); }
  // The probe's next pass after the test changed something it had read: the change is on the server,
  // what the server tells the probe of it has reached the probe's connection, and the pass takes it in.
  void next_pass() {
    sync();
    // XSync covers only the test's connection; the event still has to reach the probe's socket. If
    // the change is to something the probe does not listen for, nothing arrives and the wait fails
    // here.
    pollfd p{probe_->connection_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(test::scaled(std::chrono::seconds(10)).count())), 1)
        << "the probe heard nothing of the change";
    probe_->begin_pass();
  }

  // A process whose executable file is called `name` (a copy of sleep).
  pid_t process_named(const std::string& name) {
    // The test's own process id keeps test processes running at the same time out of each other's
    // directory.
    exe_dir_ = fs::path(QN_BINARY_DIR) / ("qn-probe-exe-" + std::to_string(getpid()));
    fs::create_directories(exe_dir_);
    // A copy and not a symbolic link, because Linux reports a running program's executable with
    // links resolved, and the name would be that of the link's target.
    fs::copy_file("/bin/sleep", exe_dir_ / name, fs::copy_options::overwrite_existing);
    // The sleep outlasts the test; browser_process_ holds the child, so a second call would
    // replace the first one. A failed start gives 0, which callers must check.
    browser_process_ = test::ChildProcess::start({(exe_dir_ / name).string(), "600"});
    return browser_process_ ? browser_process_->pid() : 0;
  }

  std::unique_ptr<X11DesktopProbe> probe_;
  std::optional<test::ChildProcess> browser_process_;
  fs::path exe_dir_;
};

TEST_F(X11ProbeTest, MaximisedBrowserAndItsTabStrip) {
  const pid_t chrome = process_named("chrome");
  ASSERT_GT(chrome, 0);
  Window desktop = window(0, 0, 1920, 1080, "Xfdesktop");
  set_atoms(desktop, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
  // Ends at y 1040, which leaves a strip of the desktop window uncovered below it for the point
  // (960, 1060).
  Window browser = window(0, 0, 1920, 1040, "Google-chrome");
  set_pid(browser, chrome);
  Window terminal = window(1200, 0, 400, 300, "kitty");
  set_pid(terminal, getpid());
  set_active(browser);
  set_stacking({desktop, browser, terminal});
  sync();

  EXPECT_EQ(probe_->foreground_window(), browser);
  EXPECT_EQ(probe_->notification_state(), NotificationState::Accepting);
  EXPECT_EQ(probe_->window_class(browser), "Google-chrome");
  EXPECT_EQ(probe_->window_rect(browser), (ScreenRect{0, 0, 1920, 1040}));
  EXPECT_EQ(probe_->window_process_id(browser), static_cast<uint32_t>(chrome));
  EXPECT_EQ(probe_->process_image_name(chrome), "chrome.exe");
  EXPECT_TRUE(probe_->can_probe_elements());
  EXPECT_EQ(probe_->own_process_id(), static_cast<uint32_t>(getpid()));

  struct Case {
    ScreenPoint point;
    std::optional<uint32_t> pid;
    ElementKind kind;
  };
  // The browser's top edge is at y 0 and its tab band is 40 pixels high: y 39 is still a tab, y 40
  // is not. The terminal covers x 1200 to 1599, so (1300, 16) belongs to it although that point
  // also lies in the browser's band.
  const Case cases[] = {
      {{882, 16}, uint32_t(chrome), ElementKind::TabItem},  // in the tab strip
      {{960, 0}, uint32_t(chrome), ElementKind::TabItem},
      {{960, 39}, uint32_t(chrome), ElementKind::TabItem},
      {{960, 40}, uint32_t(chrome), ElementKind::Other},    // below the band
      {{1300, 16}, uint32_t(getpid()), ElementKind::Other},  // the terminal above the browser
      {{960, 1060}, std::nullopt, ElementKind::Other},      // the desktop, which has no process id
  };
  for (const auto& c : cases) {
    auto e = probe_->element_at(c.point);
    ASSERT_TRUE(e.has_value()) << c.point.x << "," << c.point.y;
    EXPECT_EQ(e->process_id, c.pid) << c.point.x << "," << c.point.y;
    EXPECT_EQ(e->kind, c.kind) << c.point.x << "," << c.point.y;
  }
  EXPECT_EQ(probe_->element_at({-5, 10}), std::nullopt);  // off every window

  // Minimised or unmapped windows are not under any point.
  set_atoms(browser, "_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"});
  // The stacking list still names both windows, so the probe must pass over them by their state:
  // the browser is mapped but hidden, the terminal is unmapped. Both points then fall through to
  // the desktop, which has no process id.
  XUnmapWindow(dpy_, terminal);
  next_pass();
  EXPECT_EQ(probe_->element_at({882, 16})->kind, ElementKind::Other);
  EXPECT_EQ(probe_->element_at({1300, 16})->kind, ElementKind::Other);
  EXPECT_EQ(probe_->element_at({1300, 16})->process_id, std::nullopt);
}

TEST_F(X11ProbeTest, FullScreenDesktopDockAndFrames) {
  Window game = window(0, 0, 1920, 1080, "SDL_app");
  Window dock = window(0, 1040, 1920, 40, "Xfce4-panel");
  set_atoms(dock, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
  Window desktop = window(0, 0, 1920, 1080, "Nautilus");
  // The desktop type comes second, so looking at just the first type would miss it. The class
  // reported then follows from the type and not from the window's own class, "Nautilus".
  set_atoms(desktop, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DESKTOP"});
  set_active(game);
  set_atoms(game, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN"});
  sync();
  EXPECT_EQ(probe_->notification_state(), NotificationState::Busy);
  EXPECT_EQ(probe_->window_class(dock), "Shell_TrayWnd");
  EXPECT_EQ(probe_->window_class(desktop), "Progman");

  // The window keeps its size, so the answer can change only through the state property.
  set_atoms(game, "_NET_WM_STATE", {});
  next_pass();
  EXPECT_EQ(probe_->notification_state(), NotificationState::Accepting);

  // A framed window (left, right, top, bottom) and a client-drawn shadow around another.
  Window framed = window(100, 130, 800, 600, "Gedit");
  // Frame extents are added around the client: 100-2=98, 130-30=100, 100+800+3=903 and
  // 130+600+4=734.
  set_cardinals(framed, "_NET_FRAME_EXTENTS", XA_CARDINAL, {2, 3, 30, 4});
  Window shadowed = window(300, 300, 640, 480, "Firefox");
  // Shadow extents are taken off instead: 300+20=320, 300+10=310, 300+640-20=920 and
  // 300+480-30=750.
  set_cardinals(shadowed, "_GTK_FRAME_EXTENTS", XA_CARDINAL, {20, 20, 10, 30});
  sync();
  EXPECT_EQ(probe_->window_rect(framed), (ScreenRect{98, 100, 903, 734}));
  EXPECT_EQ(probe_->window_rect(shadowed), (ScreenRect{320, 310, 920, 750}));
}

TEST_F(X11ProbeTest, ProcessesAndVanishedWindows) {
  Window local = window(0, 0, 100, 100, "A");
  set_pid(local, getpid());
  Window remote = window(0, 0, 100, 100, "B");
  set_pid(remote, getpid());
  XChangeProperty(dpy_, remote, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("elsewhere.invalid"), 17);
  char host[256] = {};
  // One byte is held back so that the zeroed buffer stays terminated even if the host name is cut
  // short.
  gethostname(host, sizeof host - 1);
  XChangeProperty(dpy_, local, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(host), static_cast<int>(strlen(host)));
  Window gone = window(0, 0, 100, 100, "C");
  set_active(gone);
  sync();
  // Destroyed before the probe has asked about it, so the queries below meet an id the server no
  // longer knows. Xlib's default error handler would end the process on such an error.
  XDestroyWindow(dpy_, gone);
  sync();

  EXPECT_EQ(probe_->window_process_id(local), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(probe_->window_process_id(remote), 0u);  // a process id of another host
  EXPECT_EQ(probe_->process_image_name(getpid()), "qn_platform_tests");
  EXPECT_EQ(probe_->process_image_name(0), std::nullopt);

  // The active window closed under the probe: every query fails quietly.
  EXPECT_EQ(probe_->foreground_window(), gone);
  EXPECT_EQ(probe_->window_class(gone), std::nullopt);
  EXPECT_EQ(probe_->window_rect(gone), std::nullopt);
  EXPECT_EQ(probe_->window_process_id(gone), 0u);
  EXPECT_EQ(probe_->notification_state(), NotificationState::Accepting);

  // No window manager at all: no foreground window.
  XDeleteProperty(dpy_, root_, atom("_NET_ACTIVE_WINDOW"));
  next_pass();
  EXPECT_EQ(probe_->foreground_window(), 0u);
}

// The window manager's word on maximised and full-screen windows, from _NET_WM_STATE.
TEST_F(X11ProbeTest, MaximisedMeansBothDirectionsAndNotFullScreen) {
  struct Case {
    std::vector<const char*> state;
    bool maximized_not_full_screen;
  };
  const Case cases[] = {
      {{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, true},
      {{"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MAXIMIZED_VERT"}, true},
      {{"_NET_WM_STATE_MAXIMIZED_VERT"}, false},
      {{"_NET_WM_STATE_MAXIMIZED_HORZ"}, false},
      {{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"}, false},
      {{"_NET_WM_STATE_FULLSCREEN"}, false},
      {{}, false},
  };
  std::vector<Window> windows;
  for (const auto& c : cases) {
    windows.push_back(window(0, 0, 1920, 1080, "Gedit"));
    set_atoms(windows.back(), "_NET_WM_STATE", c.state);
  }
  // Differs from the last case above, where the property exists but is empty.
  Window bare = window(0, 0, 1920, 1080, "Gedit");  // no state at all
  sync();
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string names;
    for (const char* n : cases[i].state) names += std::string(n) + " ";
    EXPECT_EQ(probe_->maximized_not_full_screen(windows[i]), cases[i].maximized_not_full_screen) << names;
  }
  EXPECT_FALSE(probe_->maximized_not_full_screen(bare));
  // 0 is what foreground_window() gives when there is none, so callers may pass it straight on.
  EXPECT_FALSE(probe_->maximized_not_full_screen(0));
}

// Everything a pass asks about the active window and the points under the notch.
struct Answers {
  // Stays 0 when no window is active. An empty element_pid alone does not mean that nothing is
  // under the point, since an element may lack a process id; element_kind tells the two apart.
  WindowId foreground = 0;
  std::optional<NotificationState> state;
  std::optional<std::string> cls;
  std::optional<ScreenRect> rect;
  bool maximized = false;
  uint32_t pid = 0;
  std::optional<uint32_t> element_pid;
  std::optional<ElementKind> element_kind;
  bool operator==(const Answers&) const = default;
};

// A pass over a desktop at rest asks the server nothing: the probe keeps what it read and listens
// for what would change it. Each change the window manager or a client makes is seen by the next
// pass, and the pass after that is quiet again.
TEST_F(X11ProbeTest, APassAtRestSendsNoRequestAndTheNextPassSeesEachChange) {
  const pid_t chrome = process_named("chrome");
  ASSERT_GT(chrome, 0);
  // A window-manager frame with a client in it, the way a reparenting window manager keeps one.
  Window frame = window(0, 0, 1920, 1040, "frame");
  // The client sits 30 pixels down in its frame, so its position on the screen is the frame's plus
  // its own. With a top extent of 30 the reported rectangle starts at 30-30=0 and ends at
  // 30+1010=1040.
  Window browser = XCreateSimpleWindow(dpy_, frame, 0, 30, 1920, 1010, 0, 0, 0);
  XClassHint hint{const_cast<char*>("app"), const_cast<char*>("Google-chrome")};
  XSetClassHint(dpy_, browser, &hint);
  XMapWindow(dpy_, browser);
  set_cardinals(browser, "_NET_FRAME_EXTENTS", XA_CARDINAL, {0, 0, 30, 0});
  set_pid(browser, chrome);
  Window editor = window(300, 200, 800, 600, "Gedit");
  set_pid(editor, getpid());
  set_active(browser);
  set_stacking({browser, editor});
  sync();

  // begin_pass() comes first so that the questions are answered from what the server has reported
  // by then. The point (960, 46) is 16 pixels below the client's top edge at the start.
  auto ask = [&] {
    probe_->begin_pass();
    Answers a;
    a.foreground = probe_->foreground_window();
    a.state = probe_->notification_state();
    a.cls = probe_->window_class(a.foreground);
    a.rect = probe_->window_rect(a.foreground);
    a.maximized = probe_->maximized_not_full_screen(a.foreground);
    a.pid = probe_->window_process_id(a.foreground);
    if (auto e = probe_->element_at({960, 46})) {
      a.element_pid = e->process_id;
      a.element_kind = e->kind;
    }
    return a;
  };
  auto quiet = [&](const char* when) {
    SCOPED_TRACE(when);
    // This first pass may still have to read from the server; only the second one must leave the
    // request count as it was.
    const Answers before = ask();
    const uint64_t sent = probe_->requests_sent();
    EXPECT_EQ(ask(), before);
    EXPECT_EQ(probe_->requests_sent(), sent) << "a pass at rest asked the server";
    return before;
  };

  Answers seen = ask();
  EXPECT_GT(probe_->requests_sent(), 0u);
  EXPECT_EQ(seen.foreground, browser);
  EXPECT_EQ(seen.rect, (ScreenRect{0, 0, 1920, 1040}));
  EXPECT_EQ(seen.element_kind, ElementKind::TabItem);
  EXPECT_EQ(quiet("at start"), seen);

  struct Change {
    const char* name;
    std::function<void()> make;
    std::function<void(Answers&)> expect;  // what the next pass answers, from the answers before
  };
  // The changes build on one another, each starting from the windows as the previous one left
  // them, so their order cannot be altered without working out the expected answers again.
  const Change changes[] = {
      {"the window manager maximises the browser",
       [&] { set_atoms(browser, "_NET_WM_STATE", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}); },
       [](Answers& a) { a.maximized = true; }},
      {"and makes it full screen",
       [&] {
         set_atoms(browser, "_NET_WM_STATE",
                   {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"});
       },
       [](Answers& a) {
         a.maximized = false;
         a.state = NotificationState::Busy;
       }},
      {"and back", [&] { set_atoms(browser, "_NET_WM_STATE", {}); },
       [](Answers& a) { a.state = NotificationState::Accepting; }},
      {"the frame moves", [&] { XMoveWindow(dpy_, frame, 0, 40); },
       [](Answers& a) {
         // The client's top is now at 40+30=70, so y 46 is above it. The tab band is counted from
         // the client and not from the frame; the process id stays the browser's.
         a.rect = ScreenRect{0, 40, 1920, 1080};
         a.element_kind = ElementKind::Other;  // the point is on the frame's title bar now
       }},
      {"the client resizes in its frame", [&] { XResizeWindow(dpy_, browser, 900, 1010); },
       [](Answers& a) {
         // The frame is still 1920 wide, but the client ends at x 900, short of 960. The editor
         // starts at y 200, so it is not under the point either.
         a.rect = ScreenRect{0, 40, 900, 1080};
         a.element_pid = std::nullopt;  // nothing under the point any more
         a.element_kind = std::nullopt;
       }},
      {"the editor comes to the front",
       [&] {
         // The editor now spans x 900 to 1700 from y 0, which puts it under (960, 46).
         XMoveWindow(dpy_, editor, 900, 0);
         set_active(editor);
         set_stacking({browser, editor});
       },
       [&](Answers& a) {
         a.foreground = editor;
         a.cls = "Gedit";
         a.rect = ScreenRect{900, 0, 1700, 600};
         a.pid = static_cast<uint32_t>(getpid());
         a.element_pid = static_cast<uint32_t>(getpid());
         a.element_kind = ElementKind::Other;
       }},
      {"the editor is unmapped", [&] { XUnmapWindow(dpy_, editor); },
       [](Answers& a) {
         // Only the element goes: the active-window property still names the editor, whose class,
         // rectangle and process id can be read while it is unmapped.
         a.element_pid = std::nullopt;
         a.element_kind = std::nullopt;
       }},
      {"the client list changes",
       [&] {
         XMapWindow(dpy_, editor);
         // The client now starts at y 40+0=40 and reaches past x 960, so y 46 is in its tab band
         // again. The server still has the editor above the frame; the answer follows the order in
         // the stacking list.
         XMoveResizeWindow(dpy_, browser, 0, 0, 1920, 1000);
         set_stacking({editor, browser});
       },
       [&](Answers& a) {
         a.element_pid = static_cast<uint32_t>(chrome);
         a.element_kind = ElementKind::TabItem;
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    // Starting from the previous answers means that a field the change does not mention is checked
    // to have stayed the same.
    Answers want = seen;
    c.expect(want);
    c.make();
    next_pass();
    const Answers got = ask();
    EXPECT_EQ(got.foreground, want.foreground);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.cls, want.cls);
    EXPECT_EQ(got.rect, want.rect);
    EXPECT_EQ(got.maximized, want.maximized);
    EXPECT_EQ(got.pid, want.pid);
    EXPECT_EQ(got.element_pid, want.element_pid);
    EXPECT_EQ(got.element_kind, want.element_kind);
    seen = got;
    EXPECT_EQ(quiet("after the change"), got);
  }
}

// A display that cannot be opened still yields a probe object, so callers need no null check; its
// answers are empty, 0 or false.
TEST(X11Probe, WithoutADisplayEveryAnswerIsEmpty) {
  auto probe = make_x11_desktop_probe(":65000");
  EXPECT_EQ(probe->notification_state(), std::nullopt);
  EXPECT_EQ(probe->foreground_window(), 0u);
  EXPECT_EQ(probe->window_rect(1), std::nullopt);
  EXPECT_FALSE(probe->can_probe_elements());
  EXPECT_EQ(probe->element_at({0, 0}), std::nullopt);
}

// Known browsers lose suffixes such as "-esr" and "-bin" and gain ".exe", so "vivaldi-bin" gives
// "vivaldi.exe", while "chromium" shares "chrome.exe". The match is case-sensitive: "Firefox"
// comes back unchanged, as does a name that is no known browser.
TEST(X11Probe, BrowserExecutablesGoByTheirImageNames) {
  struct Case {
    const char* file;
    const char* image;
  };
  const Case cases[] = {
      {"firefox", "firefox.exe"},   {"firefox-esr", "firefox.exe"}, {"chromium", "chrome.exe"},
      {"chrome", "chrome.exe"},     {"msedge", "msedge.exe"},       {"vivaldi-bin", "vivaldi.exe"},
      {"brave", "brave.exe"},       {"opera", "opera.exe"},         {"thorium", "thorium.exe"},
      {"waterfox", "waterfox.exe"}, {"zen-bin", "zen.exe"},         {"Firefox", "Firefox"},
      {"gnome-terminal-server", "gnome-terminal-server"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_name_for_executable(c.file), c.image) << c.file;
}

}  // namespace
}  // namespace qn::platform
