#pragma once
// A record of what the settings window drew in one frame: the texts with their boxes, the
// interactive areas by name, the filled shapes with their colours and the images. The window's drawing helpers
// append to the log while one is attached; tests attach one to find "Fitur" and click it, or to
// check a colour, without reading pixels.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn::settings {

struct LogRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float cx() const { return (x0 + x1) * 0.5f; }
  float cy() const { return (y0 + y1) * 0.5f; }
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

enum class Family { Proportional, Mono };

// Corner radii of a rounded rectangle, clockwise from the top left.
struct Radii {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  static constexpr Radii all(float r) { return {r, r, r, r}; }
  bool operator==(const Radii&) const = default;
};

struct DrawnText {
  std::string text;
  LogRect rect;
  float size = 0;
  uint32_t color = 0;  // ImGui packing: 0xAABBGGRR, unmultiplied
  Family family = Family::Proportional;
};

struct DrawnItem {
  std::string name;
  LogRect rect;
};

struct DrawnShape {
  enum class Kind { Rect, Circle, Line, RectOutline, CircleOutline } kind = Kind::Rect;
  LogRect rect;  // circles: the bounding square; lines: the box of their two ends
  uint32_t color = 0;
  float stroke_width = 0;  // outlines and lines
  Radii radii;             // rectangles, as asked for (before clamping)
};

// A whole texture drawn untinted into a rectangle.
struct DrawnImage {
  uintptr_t texture = 0;
  LogRect rect;
};

// Triangles of coloured vertices (a gradient), with each vertex's position and colour.
struct DrawnMesh {
  std::vector<std::array<float, 2>> positions;
  std::vector<uint32_t> colors;  // ImGui packing, one per position
  std::vector<uint16_t> indices;  // three per triangle
};

struct DrawLog {
  std::vector<DrawnText> texts;
  std::vector<DrawnItem> items;
  std::vector<DrawnShape> shapes;
  std::vector<DrawnImage> images;
  std::vector<DrawnMesh> meshes;

  void clear() {
    texts.clear();
    items.clear();
    shapes.clear();
    images.clear();
    meshes.clear();
  }
  const DrawnText* find_text(std::string_view text) const;
  const DrawnItem* find_item(std::string_view name) const;
  // Every text drawn with this content, in drawing order.
  std::vector<const DrawnText*> find_texts(std::string_view text) const;
};

// The log the drawing helpers append to; nullptr (the default) records nothing.
void attach_draw_log(DrawLog* log);
DrawLog* attached_draw_log();

}  // namespace qn::settings
