// The notch window on X11.
//
// The window is override-redirect (no window manager frames, moves or focuses it) with a 32-bit
// ARGB visual, so a compositing manager blends it with per-pixel alpha. Frames go into a server
// pixmap that is also the window's background: the server repaints exposed parts by itself, as a
// layered window would, and the program never handles Expose.
//
// A frame comes with its damage, the rectangles where it differs from the one before: only those
// are copied into the image, sent to the pixmap and repainted, so a compositing manager too is
// told of those alone.
//
// Without a compositing manager (no owner of _NET_WM_CM_S<screen>) the server shows the colour
// channels of an ARGB window as they are, so every transparent pixel would be black. Then the
// window's bounding shape is cut to the drawn pixels (alpha above 0), looked at only in the
// damaged rows and sent again only when the drawn area changed. XFixes reports a compositing
// manager starting or stopping, and the window switches between the two ways at once.
//
// Pointer input is confined by the input shape to the region the caller sets; outside it the
// server hands clicks, moves and the wheel to the window below. The left button's presses anywhere
// come as XInput 2 raw events as well, so that a click too quick for the pointer reads of the frames
// still shows (pointer_presses.h).
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/utf.h"
#include "platform/linux/pointer_presses.h"
#include "platform/linux/window_system.h"
#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_monitors.h"
#include "platform/linux/x11_window_link.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace qn::platform {
namespace {

using linux_impl::x11_error_count;

std::optional<uint16_t> key_code_for(KeySym sym) {
  switch (sym) {
    case XK_BackSpace: return KEY_BACKSPACE;
    case XK_Tab:
    case XK_ISO_Left_Tab: return KEY_TAB;
    case XK_Return:
    case XK_KP_Enter: return KEY_RETURN;
    case XK_Escape: return KEY_ESCAPE;
    case XK_space: return KEY_SPACE;
    default: break;
  }
  if (sym >= XK_a && sym <= XK_z) return static_cast<uint16_t>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<uint16_t>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<uint16_t>('0' + (sym - XK_0));
  return std::nullopt;
}

constexpr bool host_is_little_endian() { return std::endian::native == std::endian::little; }

class X11WindowSystem;

class X11NotchWindow final : public NotchWindow {
 public:
  X11NotchWindow(X11WindowSystem& sys, Window win, Pixmap pixmap, GC gc, ScreenPoint origin);
  ~X11NotchWindow() override;

  WindowId id() const override { return win_; }
  void show() override;
  void hide() override;
  void raise_to_top() override;
  void set_activatable(bool activatable) override;
  void take_focus() override;
  void set_input_region(std::optional<ScreenRect> region) override;
  void present(const PixelFrame& frame, ScreenPoint origin) override;

  // From the window system's pump.
  void compositing_changed();
  void focus_changed(bool in);
  XIC input_context() const { return ic_; }
  Window window() const { return win_; }

 private:
  void make_image();
  // Cuts the bounding shape to the drawn pixels of the image, where `damage` (all of it when
  // absent) may have changed them.
  void cut_bounding_shape(std::optional<std::span<const ScreenRect>> damage = std::nullopt);
  void uncut_bounding_shape();
  PixelFrame image_frame() const;

  X11WindowSystem& sys_;
  Display* dpy_;
  Window win_;
  Pixmap pixmap_;
  GC gc_;
  XIC ic_ = nullptr;
  ScreenPoint origin_;
  bool activatable_ = false;

  // The frame buffer the server reads from: a shared-memory segment where the server allows it.
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool use_shm_ = false;
  // The request that last read the segment: until the server has answered a request at least as
  // new (the tick's pointer query does, every frame), the segment must not be written.
  std::optional<unsigned long> shm_read_by_;

  std::optional<std::optional<ScreenRect>> input_region_;  // as last sent
  DrawnShape shape_;     // the drawn area of the image
  bool cut_ = false;     // the bounding shape on the server is shape_'s spans
  std::vector<ScreenRect> damage_;
  std::vector<XRectangle> rects_;
};

class X11WindowSystem final : public WindowSystem, public linux_impl::X11Host {
 public:
  X11WindowSystem(Display* dpy, std::unique_ptr<DeviceMonitor> devices, bool shared_memory)
      : dpy_(dpy), devices_(std::move(devices)), devices_fd_(devices_ ? devices_->fd() : -1) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    linux_impl::watch_x11_errors(dpy_);

    randr_ = linux_impl::query_randr(dpy_);
    int error = 0;
    int shape_event = 0, shape_error = 0;
    has_shape_ = XShapeQueryExtension(dpy_, &shape_event, &shape_error);
    has_shm_ = shared_memory && XShmQueryExtension(dpy_) && ImageByteOrder(dpy_) == (host_is_little_endian() ? LSBFirst : MSBFirst);
    has_xfixes_ = XFixesQueryExtension(dpy_, &xfixes_event_, &error);
    int xkb_op = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
    has_xkb_ = XkbQueryExtension(dpy_, &xkb_op, &xkb_event_, &xkb_error, &xkb_major, &xkb_minor);
    if (has_xkb_) watch_caps_lock();
    watch_raw_presses();

    // Restacking of the other top-level windows, so one mapped or raised over the notch is covered
    // again at once rather than at the next periodic raise.
    XSelectInput(dpy_, root_, SubstructureNotifyMask);

    cm_selection_ = XInternAtom(dpy_, ("_NET_WM_CM_S" + std::to_string(screen_)).c_str(), False);
    if (has_xfixes_) {
      XFixesSelectSelectionInput(dpy_, root_, cm_selection_,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    }
    compositing_ = XGetSelectionOwner(dpy_, cm_selection_) != None;

    if (XSupportsLocale()) {
      XSetLocaleModifiers("");
      im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    }
  }

  ~X11WindowSystem() override {
    if (im_ != nullptr) XCloseIM(im_);
    if (colormap_ != None) XFreeColormap(dpy_, colormap_);
    linux_impl::forget_x11_errors(dpy_);
    XCloseDisplay(dpy_);
  }

  ScreenRect primary_monitor() override { return linux_impl::primary_monitor_rect(dpy_, randr_); }

  [[nodiscard]] std::expected<std::unique_ptr<NotchWindow>, WindowFailure> create_notch_window(
      ScreenPoint origin) override {
    XVisualInfo info{};
    if (!XMatchVisualInfo(dpy_, screen_, 32, TrueColor, &info)) return std::unexpected(WindowFailure::NoAlphaVisual);
    visual_ = info.visual;
    // Pending selection notices may lag behind: ask the server how it is now.
    compositing_ = XGetSelectionOwner(dpy_, cm_selection_) != None;
    if (colormap_ == None) colormap_ = XCreateColormap(dpy_, root_, visual_, AllocNone);

    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.colormap = colormap_;
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask |
                       FocusChangeMask;
    const unsigned long before = x11_error_count(dpy_);
    Window win = XCreateWindow(dpy_, root_, origin.x, origin.y, NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT, 0, 32,
                               InputOutput, visual_, CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel | CWEventMask,
                               &attrs);
    Pixmap pixmap = win != None ? XCreatePixmap(dpy_, win, NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT, 32) : None;
    GC gc = pixmap != None ? XCreateGC(dpy_, pixmap, 0, nullptr) : nullptr;
    XSync(dpy_, False);
    if (win == None || pixmap == None || gc == nullptr || x11_error_count(dpy_) != before) {
      if (gc != nullptr) XFreeGC(dpy_, gc);
      if (pixmap != None) XFreePixmap(dpy_, pixmap);
      if (win != None) XDestroyWindow(dpy_, win);
      XSync(dpy_, False);
      return std::unexpected(WindowFailure::CreateFailed);
    }

    XStoreName(dpy_, win, "quartzNook Notch");
    XClassHint hint{const_cast<char*>("quartzNook"), const_cast<char*>("QuartzNookNotch")};
    XSetClassHint(dpy_, win, &hint);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint;
    wm_hints.input = False;
    XSetWMHints(dpy_, win, &wm_hints);

    auto window = std::make_unique<X11NotchWindow>(*this, win, pixmap, gc, origin);
    window_ = window.get();
    XFlush(dpy_);
    return window;
  }

  std::optional<PointerState> pointer() override {
    Window root_ret = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    const unsigned long query = NextRequest(dpy_);
    const Bool on_screen = XQueryPointer(dpy_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
    // A round trip: every request before it has gone out, and what came with the reply is queued.
    sent_before_ = NextRequest(dpy_);
    if (!on_screen) return std::nullopt;
    const bool left = presses_.read(query, (mask & Button1Mask) != 0);
    return PointerState{{rx, ry}, left, (mask & ControlMask) != 0};
  }

  bool caps_lock_on() override { return caps_lock_; }

  std::vector<WindowEvent> pump() override {
    // After a wait, only what it found ready is read: an idle pump makes no system call. Events
    // that a round trip has read already are handed out either way.
    const bool read_devices = devices_ && (!waited_ || devices_ready_);
    const bool read_display = !waited_ || display_ready_;
    waited_ = false;
    std::vector<WindowEvent> events;
    if (read_devices) {
      for (const auto& d : devices_->drain()) events.emplace_back(d);
    }
    while (read_display ? XPending(dpy_) > 0 : XEventsQueued(dpy_, QueuedAlready) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode_) {
        note_raw_press(ev.xcookie);
        continue;
      }
      if (XFilterEvent(&ev, None)) continue;  // taken by the input method
      if (hook_ != nullptr && hook_->handle(ev, events)) continue;
      translate(ev, events);
    }
    // However many windows came over it since the last pump, one raise.
    if (covered_ && window_ != nullptr) window_->raise_to_top();
    covered_ = false;
    return events;
  }

  bool wait_for_input(std::chrono::milliseconds timeout, std::span<WaitSource> extra) override {
    // Requests made since the last round trip or flush go out first. A flush also reads the
    // connection, so the idle frame, whose only request is the pointer query's round trip, skips it.
    if (NextRequest(dpy_) != sent_before_) {
      XFlush(dpy_);
      sent_before_ = NextRequest(dpy_);
    }
    const bool queued = XEventsQueued(dpy_, QueuedAlready) > 0;
    fds_.clear();
    fds_.push_back({ConnectionNumber(dpy_), POLLIN, 0});
    if (devices_) fds_.push_back({devices_fd_, POLLIN, 0});
    const size_t first_extra = fds_.size();
    for (const auto& s : extra) fds_.push_back({s.fd, POLLIN, 0});
    const int ms = queued ? 0 : static_cast<int>(std::clamp<int64_t>(timeout.count(), 0, INT32_MAX));
    const int r = poll(fds_.data(), fds_.size(), ms);
    bool any = queued;
    for (size_t i = 0; i < fds_.size(); ++i) {
      const bool ready = r > 0 && (fds_[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      if (i >= first_extra) extra[i - first_extra].ready = ready;
      any = any || ready;
    }
    waited_ = true;
    display_ready_ = r > 0 && (fds_[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    devices_ready_ = devices_ && r > 0 && (fds_[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return any;
  }

  // For drag and drop.
  Window root_window() const override { return root_; }
  void set_event_hook(linux_impl::X11EventHook* hook) override { hook_ = hook; }

  // For the window.
  Display* display() const override { return dpy_; }
  Visual* visual() const { return visual_; }
  XIM input_method() const { return im_; }
  bool has_shape() const { return has_shape_; }
  bool has_shm() const { return has_shm_; }
  bool compositing() {
    // Without XFixes nobody tells when a compositing manager comes or goes: ask each time.
    if (!has_xfixes_) compositing_ = XGetSelectionOwner(dpy_, cm_selection_) != None;
    return compositing_;
  }
  unsigned long error_count() const { return x11_error_count(dpy_); }
  void window_gone(X11NotchWindow* w) {
    if (window_ == w) window_ = nullptr;
  }

 private:
  // Whether another top-level window now lies over the notch: a newly mapped one is on top of its
  // siblings, a restacked one that names the notch as the sibling below it went over it, and a
  // circulation can bring any window to the top.
  void note_restack(const XEvent& ev) {
    if (window_ == nullptr) return;
    const Window ours = window_->window();
    switch (ev.type) {
      case MapNotify:
        if (ev.xmap.window != ours) covered_ = true;
        break;
      case ConfigureNotify:
        if (ev.xconfigure.window != ours && ev.xconfigure.above == ours) covered_ = true;
        break;
      case CirculateNotify:
        if (ev.xcirculate.window != ours && ev.xcirculate.place == PlaceOnTop) covered_ = true;
        break;
      default:
        break;
    }
  }

  // Caps Lock is read once and then followed through the keyboard's notices, so the tick's
  // question costs no round trip: the light named "Caps Lock" where the keyboard has one, else the
  // locked Lock modifier.
  void watch_caps_lock() {
    const Atom name = XInternAtom(dpy_, "Caps Lock", False);
    int index = -1;
    Bool on = False;
    if (XkbGetNamedIndicator(dpy_, name, &index, &on, nullptr, nullptr) && index >= 0 && index < XkbNumIndicators) {
      caps_indicator_ = index;
      caps_lock_ = on != False;
      XkbSelectEventDetails(dpy_, XkbUseCoreKbd, XkbIndicatorStateNotify, 1u << index, 1u << index);
      return;
    }
    XkbStateRec state{};
    if (XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success) caps_lock_ = (state.locked_mods & LockMask) != 0;
    XkbSelectEventDetails(dpy_, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
  }

  void translate(XEvent& ev, std::vector<WindowEvent>& events) {
    if (has_xkb_ && ev.type == xkb_event_) {
      const auto& xkb = reinterpret_cast<const XkbEvent&>(ev);
      if (xkb.any.xkb_type == XkbIndicatorStateNotify && caps_indicator_ >= 0) {
        caps_lock_ = ((xkb.indicators.state >> caps_indicator_) & 1u) != 0;
      } else if (xkb.any.xkb_type == XkbStateNotify && caps_indicator_ < 0) {
        caps_lock_ = (xkb.state.locked_mods & LockMask) != 0;
      }
      return;
    }
    if (has_xfixes_ && ev.type == xfixes_event_ + XFixesSelectionNotify) {
      const auto& sel = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
      if (sel.selection == cm_selection_) {
        const bool now = sel.subtype == XFixesSetSelectionOwnerNotify && sel.owner != None;
        if (now != compositing_) {
          compositing_ = now;
          if (window_ != nullptr) window_->compositing_changed();
        }
      }
      return;
    }
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      return;
    }
    if (ev.xany.window == root_ && (ev.type == MapNotify || ev.type == ConfigureNotify || ev.type == CirculateNotify)) {
      note_restack(ev);
      return;
    }
    if (window_ == nullptr || ev.xany.window != window_->window()) return;
    switch (ev.type) {
      case ButtonPress:
      case ButtonRelease: {
        const auto& b = ev.xbutton;
        const ScreenPoint screen{b.x_root, b.y_root};
        if (b.button == Button1) {
          events.emplace_back(PointerButton{ev.type == ButtonPress, {b.x, b.y}, screen});
        } else if (ev.type == ButtonPress && b.button >= 4 && b.button <= 7) {
          // 4 and 5 turn the wheel away from and toward the user, 6 and 7 tilt it left and right.
          WheelTurned w{0, 0, screen};
          if (b.button == 4) w.vertical = 120;
          if (b.button == 5) w.vertical = -120;
          if (b.button == 6) w.horizontal = -120;
          if (b.button == 7) w.horizontal = 120;
          events.emplace_back(w);
        }
        break;
      }
      case MotionNotify:
        events.emplace_back(PointerMotion{{ev.xmotion.x, ev.xmotion.y}, {ev.xmotion.x_root, ev.xmotion.y_root}});
        break;
      case LeaveNotify:
        if (ev.xcrossing.mode == NotifyNormal) events.emplace_back(PointerLeft{});
        break;
      case FocusIn:
      case FocusOut:
        window_->focus_changed(ev.type == FocusIn);
        break;
      case KeyPress:
        key_press(ev.xkey, events);
        break;
      default:
        break;
    }
  }

  // Every press of a button, wherever it lands, as a raw event of the master pointer (the server
  // sends those to every client that asks from XInput 2.1 on, grabs or not). Without the extension
  // the reads alone tell of the button.
  void watch_raw_presses() {
    int first_event = 0, first_error = 0;
    if (!XQueryExtension(dpy_, "XInputExtension", &xi_opcode_, &first_event, &first_error)) {
      xi_opcode_ = -1;
      return;
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy_, &major, &minor) != Success) {
      xi_opcode_ = -1;
      return;
    }
    unsigned char bits[XIMaskLen(XI_RawButtonPress)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy_, root_, &mask, 1);
  }

  void note_raw_press(XGenericEventCookie& cookie) {
    if (!XGetEventData(dpy_, &cookie)) return;
    if (cookie.evtype == XI_RawButtonPress && static_cast<const XIRawEvent*>(cookie.data)->detail == Button1)
      presses_.pressed(cookie.serial);
    XFreeEventData(dpy_, &cookie);
  }

  void key_press(XKeyEvent& key, std::vector<WindowEvent>& events) {
    // The key itself by its unshifted symbol, so Control+C is C whatever else is held.
    if (auto code = key_code_for(XLookupKeysym(&key, 0))) {
      events.emplace_back(KeyPressed{*code, (key.state & ControlMask) != 0});
    }
    char buf[64];
    KeySym sym = NoSymbol;
    std::string text;
    if (XIC ic = window_->input_context(); ic != nullptr) {
      Status status = 0;
      int n = Xutf8LookupString(ic, &key, buf, sizeof buf, &sym, &status);
      if (status == XBufferOverflow) {
        std::string big(static_cast<size_t>(n), '\0');
        n = Xutf8LookupString(ic, &key, big.data(), n, &sym, &status);
        text.assign(big.data(), static_cast<size_t>(std::max(n, 0)));
      } else if (status == XLookupChars || status == XLookupBoth) {
        text.assign(buf, static_cast<size_t>(std::max(n, 0)));
      }
      // UTF-8 carries every scalar whole, those beyond the Basic Multilingual Plane too.
      for (size_t pos = 0; auto c = decode_utf8(text, pos);) events.emplace_back(CharTyped{static_cast<uint32_t>(*c)});
    } else {
      // No input method: the core lookup gives Latin-1 bytes.
      const int n = XLookupString(&key, buf, sizeof buf, &sym, nullptr);
      for (int i = 0; i < n; ++i) events.emplace_back(CharTyped{static_cast<unsigned char>(buf[i])});
    }
  }

  Display* dpy_;
  std::unique_ptr<DeviceMonitor> devices_;
  int devices_fd_;  // the monitor's descriptor, kept for the wait of every frame
  int screen_ = 0;
  Window root_ = None;
  Visual* visual_ = nullptr;
  Colormap colormap_ = None;
  XIM im_ = nullptr;
  linux_impl::RandrSupport randr_;
  bool has_shape_ = false;
  bool has_shm_ = false;
  bool has_xfixes_ = false;
  bool has_xkb_ = false;
  int xfixes_event_ = 0;
  Atom cm_selection_ = None;
  int xkb_event_ = 0;
  int caps_indicator_ = -1;  // the Caps Lock light's index; -1: follow the Lock modifier
  int xi_opcode_ = -1;       // XInput's major opcode; -1 without it
  PressesBetweenReads presses_;
  bool caps_lock_ = false;
  bool compositing_ = false;
  X11NotchWindow* window_ = nullptr;
  linux_impl::X11EventHook* hook_ = nullptr;
  bool covered_ = false;  // another window went over the notch since the last pump
  // The serial of the next request as of the last round trip or flush: nothing queued is unsent
  // while the display's next serial is still this.
  unsigned long sent_before_ = 0;
  // What the last wait found readable, for the pump after it.
  bool waited_ = false;
  bool display_ready_ = false;
  bool devices_ready_ = false;
  std::vector<pollfd> fds_;
};

X11NotchWindow::X11NotchWindow(X11WindowSystem& sys, Window win, Pixmap pixmap, GC gc, ScreenPoint origin)
    : sys_(sys), dpy_(sys.display()), win_(win), pixmap_(pixmap), gc_(gc), origin_(origin) {
  // Start fully transparent; the pixmap is the window's background from here on.
  XSetForeground(dpy_, gc_, 0);
  XFillRectangle(dpy_, pixmap_, gc_, 0, 0, NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT);
  XSetWindowBackgroundPixmap(dpy_, win_, pixmap_);
  make_image();
  if (XIM im = sys_.input_method(); im != nullptr) {
    ic_ = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, win_, XNFocusWindow, win_,
                    nullptr);
    if (ic_ != nullptr) {
      long filter = 0;
      if (XGetICValues(ic_, XNFilterEvents, &filter, nullptr) == nullptr && filter != 0) {
        XSelectInput(dpy_, win_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask |
                                     FocusChangeMask | filter);
      }
    }
  }
  // No pointer input until the caller sets a region, and nothing drawn yet.
  set_input_region(std::nullopt);
  if (!sys_.compositing()) cut_bounding_shape();
}

PixelFrame X11NotchWindow::image_frame() const {
  if (image_ == nullptr) return {};
  return {reinterpret_cast<const uint32_t*>(image_->data), NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT,
          image_->bytes_per_line / 4};
}

X11NotchWindow::~X11NotchWindow() {
  sys_.window_gone(this);
  if (ic_ != nullptr) XDestroyIC(ic_);
  if (use_shm_) {
    XShmDetach(dpy_, &shm_);
    XSync(dpy_, False);
    shmdt(shm_.shmaddr);
    image_->data = nullptr;
  }
  if (image_ != nullptr) XDestroyImage(image_);  // frees the plain buffer too
  XFreeGC(dpy_, gc_);
  XDestroyWindow(dpy_, win_);
  XFreePixmap(dpy_, pixmap_);
  XFlush(dpy_);
}

void X11NotchWindow::make_image() {
  const size_t bytes = size_t{4} * NOTCH_WINDOW_WIDTH * NOTCH_WINDOW_HEIGHT;
  if (sys_.has_shm()) {
    image_ = XShmCreateImage(dpy_, sys_.visual(), 32, ZPixmap, nullptr, &shm_, NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT);
    if (image_ != nullptr && static_cast<size_t>(image_->bytes_per_line) * image_->height == bytes) {
      shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (shm_.shmid >= 0) {
        shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        if (shm_.shmaddr != reinterpret_cast<char*>(-1)) {
          shm_.readOnly = True;
          const unsigned long before = sys_.error_count();
          XShmAttach(dpy_, &shm_);
          XSync(dpy_, False);
          // The segment goes away once both sides have let go of it, even if we crash.
          shmctl(shm_.shmid, IPC_RMID, nullptr);
          if (sys_.error_count() == before) {
            image_->data = shm_.shmaddr;
            std::memset(image_->data, 0, bytes);
            use_shm_ = true;
            return;
          }
          shmdt(shm_.shmaddr);
        } else {
          shmctl(shm_.shmid, IPC_RMID, nullptr);
        }
      }
    }
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }
  // Plain requests: the pixels travel through the connection with every frame.
  char* data = static_cast<char*>(std::calloc(1, bytes));
  if (data == nullptr) return;  // no frames then; the window stays empty
  image_ = XCreateImage(dpy_, sys_.visual(), 32, ZPixmap, 0, data, NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT, 32,
                        NOTCH_WINDOW_WIDTH * 4);
  if (image_ == nullptr) {
    std::free(data);
    return;
  }
  // Our pixels are native 32-bit words; Xlib swaps them when the server wants the other order.
  image_->byte_order = host_is_little_endian() ? LSBFirst : MSBFirst;
}

void X11NotchWindow::show() {
  XMapRaised(dpy_, win_);
  XFlush(dpy_);
}

void X11NotchWindow::hide() {
  XUnmapWindow(dpy_, win_);
  XFlush(dpy_);
}

void X11NotchWindow::raise_to_top() {
  XRaiseWindow(dpy_, win_);
  XFlush(dpy_);
}

void X11NotchWindow::set_activatable(bool activatable) {
  if (activatable == activatable_) return;
  activatable_ = activatable;
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = activatable ? True : False;
  XSetWMHints(dpy_, win_, &hints);
  XFlush(dpy_);
}

void X11NotchWindow::take_focus() {
  if (!activatable_) return;
  // An override-redirect window gets the keyboard only by asking; a refusal (the window is not
  // viewable) arrives as an error on this connection and is counted, not reported.
  XSetInputFocus(dpy_, win_, RevertToPointerRoot, CurrentTime);
  XFlush(dpy_);
}

void X11NotchWindow::focus_changed(bool in) {
  if (ic_ == nullptr) return;
  if (in) {
    XSetICFocus(ic_);
  } else {
    XUnsetICFocus(ic_);
  }
}

void X11NotchWindow::set_input_region(std::optional<ScreenRect> region) {
  if (region && region->empty()) region.reset();
  if (input_region_ && *input_region_ == region) return;
  input_region_ = region;
  if (!sys_.has_shape()) return;  // the whole window takes input then
  XRectangle rect{};
  int count = 0;
  if (region) {
    // The server clips the shape to the window; only the 16-bit protocol range matters here.
    const int32_t x0 = std::clamp(region->left, -32768, 32767), y0 = std::clamp(region->top, -32768, 32767);
    rect.x = static_cast<short>(x0);
    rect.y = static_cast<short>(y0);
    rect.width = static_cast<unsigned short>(std::clamp(region->width(), 0, 65535));
    rect.height = static_cast<unsigned short>(std::clamp(region->height(), 0, 65535));
    count = 1;
  }
  XShapeCombineRectangles(dpy_, win_, ShapeInput, 0, 0, &rect, count, ShapeSet, YXBanded);
  XFlush(dpy_);
}

void X11NotchWindow::present(const PixelFrame& frame, ScreenPoint origin) {
  if (image_ == nullptr || frame.pixels == nullptr || frame.width != NOTCH_WINDOW_WIDTH || frame.height != NOTCH_WINDOW_HEIGHT ||
      frame.stride_pixels < frame.width) {
    return;
  }
  const ScreenRect whole{0, 0, NOTCH_WINDOW_WIDTH, NOTCH_WINDOW_HEIGHT};
  damage_.clear();
  if (frame.damage) {
    for (const ScreenRect& r : *frame.damage) {
      const ScreenRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
                         std::min(r.bottom, whole.bottom)};
      if (!c.empty()) damage_.push_back(c);
    }
  } else {
    damage_.push_back(whole);
  }
  if (origin != origin_) {
    origin_ = origin;
    XMoveWindow(dpy_, win_, origin.x, origin.y);
  }
  const bool compositing = sys_.compositing();
  if (compositing && cut_) uncut_bounding_shape();
  if (damage_.empty()) {
    // The same frame again: nothing to copy, send or repaint.
    if (!compositing && !cut_) cut_bounding_shape();
    XFlush(dpy_);
    return;
  }
  if (shm_read_by_ && LastKnownRequestProcessed(dpy_) < *shm_read_by_) {
    // The server reads the segment when it gets to the request; a frame presented right after the
    // last one (no reply in between) waits for it before overwriting what it has not read yet.
    XSync(dpy_, False);
  }
  shm_read_by_.reset();
  auto* dst = reinterpret_cast<uint32_t*>(image_->data);
  const int dst_stride = image_->bytes_per_line / 4;
  for (const ScreenRect& r : damage_) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      std::memcpy(dst + static_cast<size_t>(y) * dst_stride + r.left,
                  frame.pixels + static_cast<size_t>(y) * frame.stride_pixels + r.left,
                  static_cast<size_t>(r.width()) * 4);
    }
  }
  for (const ScreenRect& r : damage_) {
    const auto w = static_cast<unsigned>(r.width()), h = static_cast<unsigned>(r.height());
    if (use_shm_) {
      shm_read_by_ = NextRequest(dpy_);
      XShmPutImage(dpy_, pixmap_, gc_, image_, r.left, r.top, r.left, r.top, w, h, False);
    } else {
      XPutImage(dpy_, pixmap_, gc_, image_, r.left, r.top, r.left, r.top, w, h);
    }
  }
  // After the pixmap has the frame, so what a grown shape uncovers is the new frame already.
  if (!compositing) cut_bounding_shape(std::span<const ScreenRect>(damage_));
  // The pixmap is the window's background: repainting the damage from it shows the frame.
  for (const ScreenRect& r : damage_) {
    XClearArea(dpy_, win_, r.left, r.top, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()), False);
  }
  XFlush(dpy_);
}

void X11NotchWindow::compositing_changed() {
  if (sys_.compositing()) {
    if (cut_) uncut_bounding_shape();
  } else {
    cut_bounding_shape();
  }
  XFlush(dpy_);
}

void X11NotchWindow::uncut_bounding_shape() {
  XShapeCombineMask(dpy_, win_, ShapeBounding, 0, 0, None, ShapeSet);
  cut_ = false;
  // Frames go by unseen by the shape while it is not cut.
  shape_.forget();
}

void X11NotchWindow::cut_bounding_shape(std::optional<std::span<const ScreenRect>> damage) {
  if (!sys_.has_shape() || image_ == nullptr) return;
  PixelFrame frame = image_frame();
  frame.damage = damage;
  if (!shape_.update(frame) && cut_) return;
  cut_ = true;
  const auto& spans = shape_.spans();
  rects_.resize(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    // Spans lie inside the 560 x 264 window, well within the protocol's 16-bit fields.
    rects_[i] = {static_cast<short>(spans[i].left), static_cast<short>(spans[i].top),
                 static_cast<unsigned short>(spans[i].width()), static_cast<unsigned short>(spans[i].height())};
  }
  XShapeCombineRectangles(dpy_, win_, ShapeBounding, 0, 0, rects_.data(), static_cast<int>(rects_.size()), ShapeSet,
                          YXBanded);
}

}  // namespace

[[nodiscard]] std::expected<std::unique_ptr<WindowSystem>, WindowFailure> make_x11_window_system(X11Options options) {
  Display* dpy = XOpenDisplay(options.display_name ? options.display_name->c_str() : nullptr);
  if (dpy == nullptr) return std::unexpected(WindowFailure::NoDisplay);
  auto devices = std::move(options.devices);
  if (!devices && options.use_udev) devices = make_udev_device_monitor();
  return std::make_unique<X11WindowSystem>(dpy, std::move(devices), options.shared_memory);
}

std::expected<std::unique_ptr<WindowSystem>, WindowFailure> make_window_system() { return make_x11_window_system({}); }

}  // namespace qn::platform
