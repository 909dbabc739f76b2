#include "support/x11_desktop.h"

#include <X11/Xatom.h>

#include "support/child_process.h"

namespace qn::test {

void set_desktop_background(Display* dpy, unsigned long rgb) {
  const Window root = DefaultRootWindow(dpy);
  const Pixmap pm = XCreatePixmap(dpy, root, 8, 8, DefaultDepth(dpy, 0));
  GC gc = XCreateGC(dpy, pm, 0, nullptr);
  XSetForeground(dpy, gc, rgb);
  XFillRectangle(dpy, pm, gc, 0, 0, 8, 8);
  XFreeGC(dpy, gc);
  XSetWindowBackgroundPixmap(dpy, root, pm);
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

bool save_notch_screenshot(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  return ChildProcess::run({"import", "-window", "root", "-crop", "600x300+660+0", "+repage", file.string()}) == 0;
}

}  // namespace qn::test
