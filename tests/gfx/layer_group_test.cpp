// The Cairo canvas's layers draw into a group surface it keeps from frame to frame; each frame is
// pixel for pixel what Cairo's own groups (cairo_push_group, as the canvas used them before) give
// for the same drawing: nested layers, a clip inside a layer and one around it, an opacity below
// one, bounds off the pixel grid, and bounds that move from frame to frame.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/canvas.h"

namespace qn::gfx {
namespace {

constexpr int W = 120, H = 90;

struct Scene {
  float dx = 0;       // moves everything, the layers' bounds with it
  float opacity = 1;  // the outer layer's
  float inner_opacity = 0.5f;
  // A clip around the outer layer: on whole pixels, or off them (which no set of rectangles in
  // device pixels holds, so the canvas takes Cairo's own group there).
  Rect around = {13, 6, 100, 84};
};

std::vector<Point> diamond(float dx) {
  return {{60 + dx, 4}, {112 + dx, 45}, {60 + dx, 86}, {8 + dx, 45}};
}
Rect outer_bounds(float dx) { return {10.3f + dx, 8.6f, 104.2f + dx, 80.7f}; }
Rect inner_bounds(float dx) { return {30 + dx, 30, 70.5f + dx, 75.25f}; }
Rect clip_rect(float dx) { return {20.25f + dx, 30.5f, 70.75f + dx, 60.4f}; }

std::vector<std::uint32_t> pixels(const FrameView& f) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < f.height; ++y)
    out.insert(out.end(), f.pixels + static_cast<ptrdiff_t>(y) * f.stride,
               f.pixels + static_cast<ptrdiff_t>(y) * f.stride + f.width);
  return out;
}

Path polygon(Canvas& c, const std::vector<Point>& points) {
  Path p = *c.create_path();
  p.begin_figure(points[0]);
  for (size_t i = 1; i < points.size(); ++i) p.line_to(points[i]);
  p.end_figure(FigureEnd::Closed);
  return p;
}

Status draw(Canvas& c, const Scene& s) {
  QN_TRY(c.begin_draw());
  c.clear({0, 0, 0, 0});
  c.fill_rect({5, 5, 115, 85}, *c.create_solid_brush({0.2f, 0.3f, 0.4f, 0.8f}));
  {
    ScopedClip around(c, s.around);
    ScopedLayer outer(c, polygon(c, diamond(s.dx)), outer_bounds(s.dx), s.opacity);
    QN_TRY(outer.status());
    c.fill_rect({0, 0, W, H}, *c.create_solid_brush({0.9f, 0.5f, 0.1f, 0.7f}));
    {
      ScopedClip clip(c, clip_rect(s.dx));
      c.fill_path(polygon(c, {{15 + s.dx, 70}, {65 + s.dx, 20}, {80 + s.dx, 72}}),
                  *c.create_solid_brush({0.1f, 0.8f, 0.3f, 0.5f}));
    }
    {
      const Rect b = inner_bounds(s.dx);
      ScopedLayer inner(c, polygon(c, {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}}), b, s.inner_opacity);
      QN_TRY(inner.status());
      c.fill_rect({0, 0, W, H}, *c.create_solid_brush({0.3f, 0.2f, 0.95f, 0.9f}));
    }
  }
  return c.end_draw();
}

// The same drawing in plain Cairo calls, with Cairo's groups.
void path_of(cairo_t* cr, const std::vector<Point>& points) {
  cairo_new_path(cr);
  cairo_move_to(cr, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
  cairo_close_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
}
void push(cairo_t* cr, Rect bounds) {
  cairo_save(cr);
  cairo_new_path(cr);
  const double l = std::floor(bounds.left), t = std::floor(bounds.top);
  cairo_rectangle(cr, l, t, std::ceil(bounds.right) - l, std::ceil(bounds.bottom) - t);
  cairo_clip(cr);
  cairo_push_group(cr);
}
void pop(cairo_t* cr, const std::vector<Point>& mask, float opacity) {
  cairo_pop_group_to_source(cr);
  path_of(cr, mask);
  if (opacity >= 1) {
    cairo_fill(cr);
  } else {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, opacity);
  }
  cairo_restore(cr);
}
void fill_rect(cairo_t* cr, Rect r, double red, double green, double blue, double alpha) {
  cairo_new_path(cr);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_set_source_rgba(cr, red, green, blue, alpha);
  cairo_fill(cr);
}

std::vector<std::uint32_t> reference(const Scene& s) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  fill_rect(cr, {5, 5, 115, 85}, 0.2, 0.3, 0.4, 0.8);
  const Rect around = s.around;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, around.left, around.top, around.right - around.left, around.bottom - around.top);
  cairo_clip(cr);
  push(cr, outer_bounds(s.dx));
  fill_rect(cr, {0, 0, W, H}, 0.9, 0.5, 0.1, 0.7);
  {
    const Rect r = clip_rect(s.dx);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr);
    path_of(cr, {{15 + s.dx, 70}, {65 + s.dx, 20}, {80 + s.dx, 72}});
    cairo_set_source_rgba(cr, 0.1, 0.8, 0.3, 0.5);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  const Rect b = inner_bounds(s.dx);
  push(cr, b);
  fill_rect(cr, {0, 0, W, H}, 0.3, 0.2, 0.95, 0.9);
  pop(cr, {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}}, s.inner_opacity);
  pop(cr, diamond(s.dx), s.opacity);
  cairo_restore(cr);
  cairo_surface_flush(surface);
  std::vector<std::uint32_t> out;
  const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  for (int y = 0; y < H; ++y) out.insert(out.end(), data + y * stride, data + y * stride + W);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

TEST(CairoLayerGroups, KeptGroupsGiveThePixelsOfCairosOwnGroups) {
  auto canvas = create_cairo_canvas(W, H);
  ASSERT_TRUE(canvas);
  const Rect off_grid{12.6f, 6.3f, 100.4f, 83.55f};
  const Scene scenes[] = {{0, 1, 0.5f},          {0, 1, 0.5f},  {0.5f, 0.6f, 1}, {-7.25f, 1, 0.3f},
                          {0, 1, 0.5f, off_grid}, {0, 1, 0.5f}, {0, 1, 0.5f, {0, 0, W, H}}};
  for (size_t i = 0; i < std::size(scenes); ++i) {
    ASSERT_TRUE(draw(**canvas, scenes[i])) << i;
    const std::vector<std::uint32_t> drawn = pixels((*canvas)->frame()), want = reference(scenes[i]);
    ASSERT_EQ(drawn.size(), want.size());
    int differ = 0, coloured = 0;
    for (size_t p = 0; p < want.size(); ++p) {
      differ += drawn[p] != want[p] ? 1 : 0;
      coloured += want[p] != 0 ? 1 : 0;
    }
    EXPECT_EQ(differ, 0) << "frame " << i;
    EXPECT_GT(coloured, W * H / 2) << "frame " << i;
  }
}

}  // namespace
}  // namespace qn::gfx
