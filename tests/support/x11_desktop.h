#pragma once
// The desktop around the notch in X tests: a plain background colour that a compositing manager
// paints too, xdotool by argv, and a screenshot of the notch's area for a person to look at.
#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qn::test {

// Sets the root window's background to `rgb` (0xRRGGBB) as a pixmap named in _XROOTPMAP_ID.
void set_desktop_background(Display* dpy, unsigned long rgb);

// Runs xdotool with `args` on $DISPLAY; its exit code.
int xdotool(std::vector<std::string> args);

// The screen's pixels in the rectangle (clipped to the screen) of `display`, row by row as 8-bit
// red, green and blue; empty when the display cannot be read. Read with one request on a
// connection of its own, closed again before it returns: a test that polls the screen under a
// deadline spends its time waiting, not starting a screenshot tool for every look.
std::vector<std::array<uint8_t, 3>> read_screen(const std::string& display, int x, int y, int width, int height);

// Saves the notch's window and a margin of desktop around it (600 x 300 at the top centre of a
// 1920-wide screen) as `file` on $DISPLAY, making its folder; true when the picture was written.
bool save_notch_screenshot(const std::filesystem::path& file);

}  // namespace qn::test
