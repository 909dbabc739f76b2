#pragma once
// The desktop around the notch in X tests: a plain background colour that a compositing manager
// paints too, xdotool by argv, and a screenshot of the notch's area for a person to look at.
#include <X11/Xlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qn::test {

// Sets the root window's background to `rgb` (0xRRGGBB) as a pixmap named in _XROOTPMAP_ID.
void set_desktop_background(Display* dpy, unsigned long rgb);

// Runs xdotool with `args` on $DISPLAY; its exit code.
int xdotool(std::vector<std::string> args);

// Saves the notch's window and a margin of desktop around it (600 x 300 at the top centre of a
// 1920-wide screen) as `file` on $DISPLAY, making its folder; true when the picture was written.
bool save_notch_screenshot(const std::filesystem::path& file);

}  // namespace qn::test
