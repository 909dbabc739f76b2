/*
 * Paints a test desktop, reads its pixels back over Xlib, and runs command-line tools through
 * ChildProcess. The Xlib functions use the caller's connection or one opened for a single call, so
 * nothing is kept between calls.
 */
#include "support/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

#include "support/child_process.h"

namespace qn::test {

void set_desktop_background(Display* dpy, unsigned long rgb) {
  const Window root = DefaultRootWindow(dpy);
  const Pixmap pm = XCreatePixmap(dpy, root, 8, 8, DefaultDepth(dpy, 0));
  GC gc = XCreateGC(dpy, pm, 0, nullptr);
  XSetForeground(dpy, gc, rgb);
  XFillRectangle(dpy, pm, gc, 0, 0, 8, 8);
  XFreeGC(dpy, gc);
  // The pixmap is not freed here, since the property below names it for other clients; by default
  // it lives until dpy is closed.
  XSetWindowBackgroundPixmap(dpy, root, pm);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits.
  long id = static_cast<long>(pm);
  XChangeProperty(dpy, root, XInternAtom(dpy, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&id), 1);
  XClearWindow(dpy, root);
  XSync(dpy, False);
}

int xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return ChildProcess::run(args);
}

namespace {

// One channel of a pixel, by its mask in the visual, as 0..255.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  // Shifting by the full bit width, which countr_zero gives for 0, would be undefined. For mask
  // 0xf800, shift is 11 and max 31, so a field of 16 becomes 16 * 255 / 31 = 131.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

std::vector<std::array<uint8_t, 3>> read_screen(const std::string& display, int x, int y, int width, int height) {
  std::vector<std::array<uint8_t, 3>> found;
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return found;
  const int screen = DefaultScreen(dpy);
  // Inside the screen only: a rectangle reaching past it is a protocol error.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // With x = -5 and width = 20, columns 0 to 14 remain: rows in the result are 15 pixels long, not
  // 20.
  const int x1 = std::min(x + width, DisplayWidth(dpy, screen)), y1 = std::min(y + height, DisplayHeight(dpy, screen));
  if (x1 > x0 && y1 > y0) {
    XImage* img = XGetImage(dpy, RootWindow(dpy, screen), x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (img != nullptr) {
      found.reserve(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0));
      for (int row = 0; row < y1 - y0; ++row) {
        for (int col = 0; col < x1 - x0; ++col) {
          const unsigned long p = XGetPixel(img, col, row);
          found.push_back({channel(p, img->red_mask), channel(p, img->green_mask), channel(p, img->blue_mask)});
        }
      }
      XDestroyImage(img);
    }
  }
  XCloseDisplay(dpy);
  return found;
}

bool save_notch_screenshot(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  // 660 is (1920 - 600) / 2, and +repage drops the crop offset from the saved picture.
  return ChildProcess::run({"import", "-window", "root", "-crop", "600x300+660+0", "+repage", file.string()}) == 0;
}

}  // namespace qn::test
