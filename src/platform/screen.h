#pragma once
// Windows, positions and rectangles in screen pixels, shared by every platform facility that speaks of
// places on the desktop.
#include <cstdint>

namespace qn::platform {

// A top-level window of the desktop; 0 is "no window".
using WindowId = uint64_t;

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Whole pixels of the screen (or of a window, from its corner); right and bottom are exclusive.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(ScreenPoint p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  bool operator==(const ScreenRect&) const = default;
};

}  // namespace qn::platform
