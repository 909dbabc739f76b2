/*
 * Injects pointer, button and key events through XTest on one Xlib connection and reads the screen
 * back as images of the root window. Objects come from open(), which checks the connection and the
 * extension first, so the other methods use display_ without a null test. A moved-from object
 * holds null and may only be destroyed or assigned to. Injected events are followed by XSync, so
 * the server has processed them on return, though the program under test may not have reacted yet.
 */
#include "soak/x_driver.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>
#include <utility>

namespace qn::soak {

using namespace std::chrono_literals;

std::optional<XDriver> XDriver::open(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    // No XDriver owns the connection yet, so no destructor would close it.
    XCloseDisplay(d);
    return std::nullopt;
  }
  return XDriver(d);
}

XDriver::XDriver(XDriver&& other) noexcept : display_(std::exchange(other.display_, nullptr)) {}

XDriver& XDriver::operator=(XDriver&& other) noexcept {
  // Without this test a self-move would close the connection the object still needs.
  if (this != &other) {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = std::exchange(other.display_, nullptr);
  }
  return *this;
}

XDriver::~XDriver() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void XDriver::move(int x, int y) {
  // Screen -1 means the one the pointer is on; x and y are absolute root coordinates.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void XDriver::press(unsigned button) {
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XSync(display_, False);
}

void XDriver::release(unsigned button) {
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
}

void XDriver::click(unsigned button) {
  press(button);
  // A press and its release in one frame would be a click the pointer state never shows held.
  std::this_thread::sleep_for(30ms);
  release(button);
}

void XDriver::click_at(int x, int y) {
  move(x, y);
  std::this_thread::sleep_for(60ms);
  click();
}

void XDriver::wheel(bool down) {
  XTestFakeButtonEvent(display_, down ? 5 : 4, True, CurrentTime);
  XTestFakeButtonEvent(display_, down ? 5 : 4, False, CurrentTime);
  XSync(display_, False);
}

void XDriver::key(unsigned keycode, bool down) {
  XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
  XSync(display_, False);
}

void XDriver::tap_key(const char* keysym_name) {
  const KeySym sym = XStringToKeysym(keysym_name);
  // Both an unknown name and a keysym absent from the keymap end as code 0, and then nothing is
  // sent.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (code == 0) return;
  key(code, true);
  key(code, false);
}

void XDriver::type(const std::string& text, std::chrono::milliseconds between) {
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  for (const char c : text) {
    // Printable ASCII has the keysym of its own code.
    const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display_, sym);
    // A character the keymap lacks is dropped, without the pause.
    if (code == 0) continue;
    // Group 0, level 0 is what the key gives unshifted. On a US layout 'A' (0x41) finds the key
    // whose plain symbol is 'a' (0x61); they differ, so Shift is held around the tap.
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
    if (shifted) key(shift, true);
    key(code, true);
    key(code, false);
    if (shifted) key(shift, false);
    std::this_thread::sleep_for(between);
  }
}

Rgb XDriver::pixel(int x, int y) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // Real channels run from 0 to 255, so -1 cannot be mistaken for a colour.
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Takes the pixel as 0xRRGGBB: 0x336699 gives {51, 102, 153}.
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

int XDriver::count(int x, int y, int width, int height, bool (*test)(const Rgb&, const Rgb&), const Rgb& colour) {
  // One request fetches the whole rectangle, sparing a round trip per pixel. Failure gives -1,
  // distinct from a count of 0.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  int n = 0;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      const Rgb c{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
      n += test(c, colour) ? 1 : 0;
    }
  }
  XDestroyImage(image);
  return n;
}

int XDriver::count_unlike(int x, int y, int width, int height, Rgb colour) {
  return count(
      x, y, width, height, [](const Rgb& c, const Rgb& other) { return c != other; }, colour);
}

int XDriver::count_near_white(int x, int y, int width, int height) {
  // All three channels must exceed 200: {201, 201, 201} counts, {255, 255, 200} does not. The
  // empty colour only fills the parameter.
  return count(x, y, width, height, [](const Rgb& c, const Rgb&) { return c[0] > 200 && c[1] > 200 && c[2] > 200; },
               {});
}

void XDriver::set_background(Rgb colour) {
  const Window root = DefaultRootWindow(display_);
  XSetWindowBackground(display_, root,
                       (static_cast<unsigned long>(colour[0]) << 16) | (static_cast<unsigned long>(colour[1]) << 8) |
                           static_cast<unsigned long>(colour[2]));
  // A new background attribute does not repaint by itself; clearing the window makes it visible.
  XClearWindow(display_, root);
  XSync(display_, False);
}

bool XDriver::window_named(const std::string& name) {
  const Window root = DefaultRootWindow(display_);
  Window parent = 0, root_return = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // Lists only direct children of the root, so a window nested deeper is not found. A failed query
  // also reads as not found.
  if (!XQueryTree(display_, root, &root_return, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(display_, children[i], &title) && title != nullptr) {
      found = name == title;
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace qn::soak
