#pragma once
// The notch's points and rectangles, in pixels of the 560 x 264 notch surface.
//
// Stand-in while issue 4 (drawing and text) is open: there these become `using Rect = gfx::Rect;`
// and `using Point = gfx::Point;`, the drawing layer's own types of the same fields, so that hit
// areas and painters share one type. Until then the input record needs them here.
namespace qn::notch {

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Left, top, right, bottom.
struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

}  // namespace qn::notch
