// The screen's canvas: Cairo on a premultiplied ARGB32 image surface.

#include <cairo.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/numeric.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "gfx/text_impl.h"

namespace qn::gfx {
namespace {

// Cairo interpolates gradient stops as straight colours and premultiplies afterwards; the
// notch's gradients were designed for interpolation in premultiplied space. Between two stops of
// different alpha we therefore add stops computed in premultiplied space, which makes Cairo's
// result match to within a fraction of a level.
constexpr int GRADIENT_SUBSTEPS = 12;

void add_stops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops_in) {
  std::vector<GradientStop> stops = stops_in;
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
  auto add = [&](float pos, float r, float g, float b, float a) {
    cairo_pattern_add_color_stop_rgba(pattern, clamp01(pos), clamp01(r), clamp01(g), clamp01(b), clamp01(a));
  };
  for (size_t i = 0; i < stops.size(); ++i) {
    const auto& s = stops[i];
    add(s.position, s.color.r, s.color.g, s.color.b, s.color.a);
    if (i + 1 == stops.size()) break;
    const auto& n = stops[i + 1];
    const float a0 = clamp01(s.color.a), a1 = clamp01(n.color.a);
    if (std::fabs(a0 - a1) < 1e-4f || n.position <= s.position) continue;
    for (int k = 1; k < GRADIENT_SUBSTEPS; ++k) {
      const float t = static_cast<float>(k) / GRADIENT_SUBSTEPS;
      const float a = a0 + (a1 - a0) * t;
      if (a <= 0) continue;
      auto mix = [&](float c0, float c1) { return (clamp01(c0) * a0 + (clamp01(c1) * a1 - clamp01(c0) * a0) * t) / a; };
      add(s.position + (n.position - s.position) * t, mix(s.color.r, n.color.r), mix(s.color.g, n.color.g),
          mix(s.color.b, n.color.b), a);
    }
  }
}

// A radial gradient drawn by us into `pixels` (premultiplied ARGB32, w x h, whose top-left pixel
// sits at device (x0, y0)): the normalised elliptical distance of each pixel centre indexes a
// table of colours interpolated in premultiplied space. Pixman evaluates an elliptical
// (transformed) radial gradient per pixel in a slow general path; this is several times faster
// and exact in the interpolation the notch's glows were designed with.
constexpr int RADIAL_LUT = 256;

void rasterise_radial(const RadialGradient& g, int x0, int y0, int w, int h, std::vector<std::uint32_t>& pixels) {
  std::vector<GradientStop> stops = g.stops;
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
  struct Pm {
    float r, g, b, a;
  };
  auto pm = [](const Color& c) {
    const float a = clamp01(c.a);
    return Pm{clamp01(c.r) * a, clamp01(c.g) * a, clamp01(c.b) * a, a};
  };
  std::vector<Pm> colours;
  colours.reserve(stops.size());
  for (const auto& stop : stops) colours.push_back(pm(stop.color));
  auto q = [](float v) { return static_cast<std::uint32_t>(clamp01(v) * 255.0f + 0.5f); };
  auto pack = [&](const Pm& c) { return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b); };
  std::uint32_t lut[RADIAL_LUT + 1];
  size_t k = 0;
  for (int i = 0; i <= RADIAL_LUT; ++i) {
    const float t = static_cast<float>(i) / RADIAL_LUT;
    while (k + 1 < stops.size() && stops[k + 1].position <= t) ++k;
    if (t <= stops.front().position) {
      lut[i] = pack(colours.front());
    } else if (k + 1 >= stops.size()) {
      lut[i] = pack(colours.back());
    } else {
      const Pm& a = colours[k];
      const Pm& b = colours[k + 1];
      const float span = stops[k + 1].position - stops[k].position;
      const float u = span > 0 ? (t - stops[k].position) / span : 1.0f;
      lut[i] = pack({a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u, a.a + (b.a - a.a) * u});
    }
  }
  pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  const float irx = 1.0f / std::max(g.radius_x, 1e-3f), iry = 1.0f / std::max(g.radius_y, 1e-3f);
  for (int y = 0; y < h; ++y) {
    const float dy = (static_cast<float>(y0 + y) + 0.5f - g.center.y) * iry;
    const float dy2 = dy * dy;
    std::uint32_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    const float dx0 = (static_cast<float>(x0) + 0.5f - g.center.x) * irx;
    constexpr float top = static_cast<float>(RADIAL_LUT);
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: the square roots and conversions dominate.
    const __m128 vdy2 = _mm_set1_ps(dy2), vtop = _mm_set1_ps(top), vhalf = _mm_set1_ps(0.5f);
    const __m128 vstep = _mm_set1_ps(4 * irx);
    __m128 vdx = _mm_setr_ps(dx0, dx0 + irx, dx0 + 2 * irx, dx0 + 3 * irx);
    alignas(16) std::int32_t idx[4];
    for (; x + 4 <= w; x += 4, vdx = _mm_add_ps(vdx, vstep)) {
      const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vdx, vdx), vdy2)), vtop), vhalf);
      _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_cvttps_epi32(_mm_min_ps(t, vtop)));
      row[x] = lut[idx[0]];
      row[x + 1] = lut[idx[1]];
      row[x + 2] = lut[idx[2]];
      row[x + 3] = lut[idx[3]];
    }
#endif
    for (; x < w; ++x) {
      const float dx = dx0 + static_cast<float>(x) * irx;
      const float t = std::sqrt(dx * dx + dy2) * top + 0.5f;
      row[x] = lut[static_cast<int>(t < top ? t : top)];
    }
  }
}

// Sets the brush as the source. Solid colours go in unchanged: Cairo treats them as straight
// colour and applies the alpha once, as the brush model of the notch expects.
void set_source(cairo_t* cr, const Brush& brush) {
  if (const auto* c = std::get_if<Color>(&brush.paint)) {
    cairo_set_source_rgba(cr, c->r, c->g, c->b, c->a);
    return;
  }
  cairo_pattern_t* pattern = nullptr;
  if (const auto* l = std::get_if<LinearGradient>(&brush.paint)) {
    pattern = cairo_pattern_create_linear(l->start.x, l->start.y, l->end.x, l->end.y);
    add_stops(pattern, l->stops);
  } else {
    const auto& r = std::get<RadialGradient>(brush.paint);
    pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    add_stops(pattern, r.stops);
    const double rx = std::max<double>(r.radius_x, 1e-3), ry = std::max<double>(r.radius_y, 1e-3);
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1 / rx, 0, 0, 1 / ry, -r.center.x / rx, -r.center.y / ry);
    cairo_pattern_set_matrix(pattern, &m);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
}

// An endpoint arc turned into centre form (the usual conversion for SVG-style arcs), drawn as a
// unit circle arc under a transform. Positive angles run clockwise on screen (y down), like the
// clockwise sweep.
void append_arc(cairo_t* cr, Point p1, const PathSegment& s) {
  const double x1 = p1.x, y1 = p1.y, x2 = s.p.x, y2 = s.p.y;
  double rx = std::fabs(s.radius_x), ry = std::fabs(s.radius_y);
  if ((x1 == x2 && y1 == y2)) return;
  if (rx < 1e-6 || ry < 1e-6 || !std::isfinite(rx) || !std::isfinite(ry)) {
    cairo_line_to(cr, x2, y2);
    return;
  }
  const double phi = s.rotation_deg * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const bool large = s.arc_size == ArcSize::Large, sweep = s.sweep == Sweep::Clockwise;
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, phi);
  cairo_scale(cr, rx, ry);
  if (delta > 0)
    cairo_arc(cr, 0, 0, 1, theta1, theta1 + delta);
  else
    cairo_arc_negative(cr, 0, 0, 1, theta1, theta1 + delta);
  cairo_restore(cr);
  // End exactly on the requested point.
  cairo_line_to(cr, x2, y2);
}

// Appends the figures of `path`; for a fill only the filled figures (a hollow figure is never
// filled), for a stroke all of them.
void append_path(cairo_t* cr, const Path& path, bool for_fill) {
  cairo_new_path(cr);
  bool skip = false, open = false;
  Point current{};
  for (const auto& s : path.segments()) {
    switch (s.kind) {
      case PathSegment::Kind::Begin:
        skip = for_fill && s.begin == FigureBegin::Hollow;
        open = true;
        current = s.p;
        if (!skip) cairo_move_to(cr, s.p.x, s.p.y);
        break;
      case PathSegment::Kind::Line:
        if (open && !skip) cairo_line_to(cr, s.p.x, s.p.y);
        current = s.p;
        break;
      case PathSegment::Kind::Cubic:
        if (open && !skip) cairo_curve_to(cr, s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.p.x, s.p.y);
        current = s.p;
        break;
      case PathSegment::Kind::Arc:
        if (open && !skip) append_arc(cr, current, s);
        current = s.p;
        break;
      case PathSegment::Kind::End:
        if (open && !skip && s.end == FigureEnd::Closed) cairo_close_path(cr);
        open = false;
        skip = false;
        break;
    }
  }
  cairo_set_fill_rule(cr, path.fill_rule() == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void append_ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// Corners of radii (rx, ry), cut to half the width and height.
void append_rounded_rect(cairo_t* cr, Rect r, double rx, double ry) {
  const double w = r.right - r.left, h = r.bottom - r.top;
  rx = std::clamp(rx, 0.0, w / 2);
  ry = std::clamp(ry, 0.0, h / 2);
  cairo_new_sub_path(cr);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, r.left, r.top, w, h);
    return;
  }
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + std::numbers::pi / 2);
    cairo_restore(cr);
  };
  const double pi = std::numbers::pi;
  corner(r.right - rx, r.top + ry, -pi / 2);
  corner(r.right - rx, r.bottom - ry, 0);
  corner(r.left + rx, r.bottom - ry, pi / 2);
  corner(r.left + rx, r.top + ry, pi);
  cairo_close_path(cr);
}

bool drawable(Rect r) { return r.right > r.left && r.bottom > r.top; }

class CairoCanvas final : public Canvas {
 public:
  CairoCanvas(cairo_surface_t* surface, int w, int h) : surface_(surface), cr_(cairo_create(surface)), w_(w), h_(h) {}
  ~CairoCanvas() override {
    clear_text_masks();
    clear_piece_masks();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  bool ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

  int width() const override { return w_; }
  int height() const override { return h_; }

  [[nodiscard]] Status begin_draw() override {
    if (drawing_) return fail(ErrorCode::WrongState, "begin draw while drawing");
    if (auto st = cairo_surface_status(surface_); st != CAIRO_STATUS_SUCCESS)
      return fail(ErrorCode::SurfaceFailed, cairo_status_to_string(st));
    if (!ok()) return fail(ErrorCode::SurfaceFailed, cairo_status_to_string(cairo_status(cr_)));
    drawing_ = true;
    stack_.clear();
    cairo_save(cr_);  // the frame's base state, restored by end_draw
    cairo_identity_matrix(cr_);
    cairo_reset_clip(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, 10.0);
    return {};
  }

  [[nodiscard]] Status end_draw() override {
    if (!drawing_) return fail(ErrorCode::WrongState, "end draw without begin draw");
    drawing_ = false;
    const bool unbalanced = !stack_.empty();
    while (!stack_.empty()) pop(stack_.back());
    cairo_restore(cr_);
    cairo_surface_flush(surface_);
    if (auto st = cairo_status(cr_); st != CAIRO_STATUS_SUCCESS) {
      // A cairo_t in error stays in error: the caller drops this canvas and makes a new one.
      return fail(st == CAIRO_STATUS_NO_MEMORY ? ErrorCode::OutOfMemory : ErrorCode::DrawFailed,
                  cairo_status_to_string(st));
    }
    if (unbalanced) return fail(ErrorCode::WrongState, "clips or layers left pushed at end draw");
    return {};
  }

  [[nodiscard]] std::expected<Brush, Error> create_solid_brush(Color color) override {
    if (!ok()) return fail(ErrorCode::DrawFailed, cairo_status_to_string(cairo_status(cr_)));
    return Brush{color};
  }
  [[nodiscard]] std::expected<Brush, Error> create_linear_gradient(LinearGradient gradient) override {
    if (gradient.stops.empty()) return fail(ErrorCode::InvalidArgument, "gradient without stops");
    return Brush{std::move(gradient)};
  }
  [[nodiscard]] std::expected<Brush, Error> create_radial_gradient(RadialGradient gradient) override {
    if (gradient.stops.empty()) return fail(ErrorCode::InvalidArgument, "gradient without stops");
    return Brush{std::move(gradient)};
  }
  std::expected<Path, Error> create_path() override { return Path{}; }
  [[nodiscard]] std::expected<Bitmap, Error> create_bitmap(std::shared_ptr<const Image> image) override {
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))
      return fail(ErrorCode::InvalidArgument, "empty or inconsistent image");
    return Bitmap{std::move(image)};
  }

  void clear(Color c) override {
    // Clearing to transparent outside any clip or layer: only what was drawn since the last such
    // clear holds anything but zeros, so only that is cleared.
    if (c.a <= 0.0f && stack_.empty()) {
      if (drew_) {
        if (!painted_.empty()) {
          cairo_save(cr_);
          cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
          cairo_set_source_rgba(cr_, 0, 0, 0, 0);
          cairo_rectangle(cr_, painted_.left, painted_.top, painted_.width(), painted_.height());
          cairo_clip(cr_);
          cairo_paint(cr_);
          cairo_restore(cr_);
        }
        clear_pending_ = true;
      }
      painted_ = {};
      drew_ = false;
      return;
    }
    settle_clear(false);
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    touch(0, 0, w_, h_);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  void fill_path(const Path& path, const Brush& brush) override {
    append_path(cr_, path, true);
    fill(brush);
  }

  void stroke_path(const Path& path, const Brush& brush, float width) override {
    append_path(cr_, path, false);
    stroke(brush, width);
  }

  void fill_rect(Rect r, const Brush& brush) override {
    if (!drawable(r)) return;
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    fill(brush);
  }

  void fill_rounded_rect(Rect r, float rx, float ry, const Brush& brush) override {
    if (!drawable(r)) return;
    cairo_new_path(cr_);
    append_rounded_rect(cr_, r, rx, ry);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    fill(brush);
  }

  void stroke_rounded_rect(Rect r, float rx, float ry, const Brush& brush, float width) override {
    if (!drawable(r)) return;
    cairo_new_path(cr_);
    append_rounded_rect(cr_, r, rx, ry);
    stroke(brush, width);
  }

  void fill_ellipse(Point c, float rx, float ry, const Brush& brush) override {
    if (!(rx > 0 && ry > 0)) return;
    cairo_new_path(cr_);
    append_ellipse(cr_, c.x, c.y, rx, ry);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    fill(brush);
  }

  void stroke_ellipse(Point c, float rx, float ry, const Brush& brush, float width) override {
    if (!(rx > 0 && ry > 0)) return;
    cairo_new_path(cr_);
    append_ellipse(cr_, c.x, c.y, rx, ry);
    stroke(brush, width);
  }

  void draw_line(Point from, Point to, const Brush& brush, float width) override {
    cairo_new_path(cr_);
    cairo_move_to(cr_, from.x, from.y);
    cairo_line_to(cr_, to.x, to.y);
    stroke(brush, width);
  }

  void draw_bitmap(const Bitmap& bitmap, Rect dest, float opacity) override {
    if (!bitmap.image || !drawable(dest) || bitmap.width() <= 0 || bitmap.height() <= 0) return;
    const Image& img = *bitmap.image;
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(img.pixels.data())), CAIRO_FORMAT_ARGB32,
        img.width, img.height, img.width * 4);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(src);
    cairo_matrix_t m;
    const double sx = img.width / static_cast<double>(dest.right - dest.left);
    const double sy = img.height / static_cast<double>(dest.bottom - dest.top);
    cairo_matrix_init(&m, sx, 0, 0, sy, -dest.left * sx, -dest.top * sy);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
    cairo_clip(cr_);
    settle_clear(false);
    touch(dest.left, dest.top, dest.right, dest.bottom);
    cairo_set_source(cr_, pattern);
    cairo_paint_with_alpha(cr_, clamp01(opacity));
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(src);
  }

  void draw_text(const TextLayout& layout, Point origin, const Brush& brush) override {
    const TextLayout::Impl& impl = layout.impl();
    if (!impl.layout || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    // Text is rasterised from its outlines at the exact quarter-pixel position (Cairo 1.16's own
    // glyph cache rounds glyph positions to whole pixels, which spaces the fractional advances
    // of small text unevenly) into a coverage mask that is kept for the next frames: a text that
    // stays put costs one mask composite.
    const double fx = std::floor(origin.x), fy = std::floor(origin.y);
    const int bx = std::min(3, static_cast<int>((origin.x - fx) * 4 + 0.5) % 4);
    const int by = std::min(3, static_cast<int>((origin.y - fy) * 4 + 0.5) % 4);
    const double ix = fx + ((origin.x - fx) * 4 + 0.5 >= 4 ? 1 : 0);
    const double iy = fy + ((origin.y - fy) * 4 + 0.5 >= 4 ? 1 : 0);
    const TextMask& mask = text_mask(impl, bx, by);
    if (!mask.surface) return;
    cairo_new_path(cr_);
    const double mx = ix + mask.x, my = iy + mask.y;
    settle_clear(false);
    touch(mx, my, mx + cairo_image_surface_get_width(mask.surface), my + cairo_image_surface_get_height(mask.surface));
    source(brush, Area::Clip);
    cairo_mask_surface(cr_, mask.surface, mx, my);
  }

  void draw_text_pieces(std::span<const TextPiece> pieces, Point origin, const Brush& brush) override {
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    // The same quarter-pixel placement as draw_text, so a text drawn in pieces lands on the pixels
    // the whole layout would.
    const double fx = std::floor(origin.x), fy = std::floor(origin.y);
    const int bx = std::min(3, static_cast<int>((origin.x - fx) * 4 + 0.5) % 4);
    const int by = std::min(3, static_cast<int>((origin.y - fy) * 4 + 0.5) % 4);
    const double ix = fx + ((origin.x - fx) * 4 + 0.5 >= 4 ? 1 : 0);
    const double iy = fy + ((origin.y - fy) * 4 + 0.5 >= 4 ? 1 : 0);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr_, &cx1, &cy1, &cx2, &cy2);
    // Lines whose ink reaches into the clip: every glyph that can touch a visible pixel, so those
    // pixels are covered exactly as by the whole text, and nothing else is rasterised. The mask
    // spans the ink of all the pieces' lines, as the whole text's mask would.
    PiecesKey key{bx, by, {}};
    std::vector<PangoLayoutLine*> chosen;
    std::vector<std::pair<int, int>> places;  // each chosen line's x and baseline, in layout units
    PangoRectangle all_ink{0, 0, 0, 0};       // layout units
    for (const TextPiece& piece : pieces) {
      if (piece.layout == nullptr || piece.line_count <= 0 || !piece.layout->impl().layout) continue;
      PangoLayoutIter* it = pango_layout_get_iter(piece.layout->impl().layout);
      int i = 0;
      do {
        if (i >= piece.first_line && i - piece.first_line < piece.line_count) {
          PangoRectangle ink, logical;
          pango_layout_iter_get_line_extents(it, &ink, &logical);
          ink.y += piece.dy;
          if (ink.width > 0 && ink.height > 0) {
            if (all_ink.width == 0) {
              all_ink = ink;
            } else {
              const int right = std::max(all_ink.x + all_ink.width, ink.x + ink.width);
              const int bottom = std::max(all_ink.y + all_ink.height, ink.y + ink.height);
              all_ink.x = std::min(all_ink.x, ink.x);
              all_ink.y = std::min(all_ink.y, ink.y);
              all_ink.width = right - all_ink.x;
              all_ink.height = bottom - all_ink.y;
            }
            PangoRectangle px = ink;
            pango_extents_to_pixels(&px, nullptr);  // whole pixels that hold the ink
            // A margin either way: a line next to the clip is rasterised with the visible ones, as
            // in the whole text's mask (the rasteriser's coverage near a glyph can depend on its
            // neighbours above and below).
            if (iy + px.y + px.height + PIECE_MARGIN >= cy1 && iy + px.y - PIECE_MARGIN <= cy2) {
              chosen.push_back(pango_layout_iter_get_line_readonly(it));
              places.emplace_back(logical.x, piece.dy + pango_layout_iter_get_baseline(it));
              key.lines.push_back({piece.layout->serial(), i, piece.dy});
            }
          }
        }
        ++i;
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
    }
    if (chosen.empty()) return;
    auto found = piece_masks_.find(key);
    if (found == piece_masks_.end()) {
      if (piece_masks_.size() >= PIECE_MASK_LIMIT) clear_piece_masks();
      pango_extents_to_pixels(&all_ink, nullptr);
      TextMask mask;
      mask.x = all_ink.x - 2;
      mask.y = all_ink.y - 2;
      mask.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, all_ink.width + 4, all_ink.height + 4);
      cairo_t* m = cairo_create(mask.surface);
      cairo_translate(m, -mask.x + bx / 4.0, -mask.y + by / 4.0);
      for (size_t k = 0; k < chosen.size(); ++k) {
        // Placed by the matrix, with no current point: Pango then starts the line at exactly (0, 0),
        // where a current point would have been rounded to Cairo's fixed point first.
        cairo_save(m);
        cairo_translate(m, static_cast<double>(places[k].first) / TEXT_UNITS,
                        static_cast<double>(places[k].second) / TEXT_UNITS);
        cairo_new_sub_path(m);
        pango_cairo_layout_line_path(m, chosen[k]);
        cairo_restore(m);
      }
      cairo_set_fill_rule(m, CAIRO_FILL_RULE_WINDING);
      cairo_fill(m);
      if (cairo_status(m) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask.surface);
        mask.surface = nullptr;
      }
      cairo_destroy(m);
      found = piece_masks_.emplace(std::move(key), mask).first;
    }
    const TextMask& mask = found->second;
    if (!mask.surface) return;
    cairo_new_path(cr_);
    source(brush, Area::Clip);
    cairo_mask_surface(cr_, mask.surface, ix + mask.x, iy + mask.y);
  }

  void push_clip(Rect r) override {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, std::max(0.0f, r.right - r.left), std::max(0.0f, r.bottom - r.top));
    cairo_clip(cr_);
    stack_.push_back(Kind::Clip);
  }

  void pop_clip() override { pop_expected(Kind::Clip); }

  [[nodiscard]] Status push_layer(const Path& mask, Rect bounds, float opacity) override {
    if (!ok()) return fail(ErrorCode::DrawFailed, cairo_status_to_string(cairo_status(cr_)));
    settle_clear(false);
    // The content is drawn unclipped into a group limited to the (whole-pixel) bounds, and the
    // group is filled through the mask once at pop_layer: one rasterisation of the mask instead
    // of a masked clip on every operation inside the layer.
    cairo_save(cr_);
    cairo_new_path(cr_);
    const double l = std::floor(bounds.left), t = std::floor(bounds.top);
    cairo_rectangle(cr_, l, t, std::max(0.0, std::ceil(bounds.right) - l), std::max(0.0, std::ceil(bounds.bottom) - t));
    cairo_clip(cr_);
    cairo_push_group(cr_);
    layers_.push_back({mask, clamp01(opacity)});
    stack_.push_back(Kind::Layer);
    return {};
  }

  void pop_layer() override {
    if (!stack_.empty() && stack_.back() == Kind::Layer) {
      pop(stack_.back());
    } else {
      mismatch();
    }
  }

  FrameView frame() const override {
    cairo_surface_flush(surface_);
    FrameView view{reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface_)), w_, h_,
                   cairo_image_surface_get_stride(surface_) / 4};
    view.drawn = painted_;
    return view;
  }

 private:
  // A rasterised text: coverage (A8) of the layout drawn at a quarter-pixel offset, and where its
  // top-left pixel sits relative to the whole-pixel origin.
  struct TextMask {
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0;
  };
  struct TextKey {
    std::string text, family;
    int collection, weight, wrapping, trimming, bx, by;
    float size, max_width, max_height;
    bool operator==(const TextKey&) const = default;
  };
  struct TextKeyHash {
    size_t operator()(const TextKey& k) const noexcept {
      size_t h = std::hash<std::string>{}(k.text) * 31 + std::hash<std::string>{}(k.family);
      for (int v : {k.collection, k.weight, k.wrapping, k.trimming, k.bx, k.by}) h = h * 31 + static_cast<size_t>(v);
      for (float v : {k.size, k.max_width, k.max_height}) h = h * 31 + std::hash<float>{}(v);
      return h;
    }
  };
  // Cleared wholesale at either limit; a frame's texts are rasterised again on the next frame.
  static constexpr size_t TEXT_MASK_LIMIT = 256;
  static constexpr size_t TEXT_MASK_BYTES = 4u << 20;

  const TextMask& text_mask(const TextLayout::Impl& impl, int bx, int by) {
    const bool bounded = impl.wrapping == WordWrapping::Wrap || impl.trimming != Trimming::None;
    TextKey key{impl.text, impl.format.family(), static_cast<int>(impl.format.collection()),
                static_cast<int>(impl.format.weight()), static_cast<int>(impl.wrapping),
                static_cast<int>(impl.trimming), bx, by, impl.format.size(),
                bounded ? impl.max_width : 0.0f, bounded ? impl.max_height : 0.0f};
    if (auto it = text_masks_.find(key); it != text_masks_.end()) return it->second;
    if (text_masks_.size() >= TEXT_MASK_LIMIT || text_mask_bytes_ >= TEXT_MASK_BYTES) clear_text_masks();
    PangoRectangle ink;
    pango_layout_get_pixel_extents(impl.layout, &ink, nullptr);
    TextMask mask;
    if (ink.width > 0 && ink.height > 0) {
      mask.x = ink.x - 2;
      mask.y = ink.y - 2;
      mask.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, ink.width + 4, ink.height + 4);
      cairo_t* m = cairo_create(mask.surface);
      cairo_translate(m, -mask.x + bx / 4.0, -mask.y + by / 4.0);
      pango_cairo_layout_path(m, impl.layout);
      cairo_set_fill_rule(m, CAIRO_FILL_RULE_WINDING);
      cairo_fill(m);
      if (cairo_status(m) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask.surface);
        mask.surface = nullptr;
      } else {
        text_mask_bytes_ += static_cast<size_t>(cairo_image_surface_get_stride(mask.surface)) *
                            static_cast<size_t>(ink.height + 4);
      }
      cairo_destroy(m);
    }
    return text_masks_.emplace(std::move(key), mask).first->second;
  }

  // The pieces' visible lines, by layout serial, line and place: a kept layout scrolled or typed on
  // costs one lookup while nothing changes, whatever the length of its text.
  struct PiecesKey {
    int bx, by;
    struct Line {
      std::uint64_t serial;
      int index, dy;
      bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines;
    bool operator==(const PiecesKey&) const = default;
  };
  struct PiecesKeyHash {
    size_t operator()(const PiecesKey& k) const noexcept {
      size_t h = static_cast<size_t>(k.bx * 4 + k.by);
      for (const auto& l : k.lines)
        h = (h * 31 + std::hash<std::uint64_t>{}(l.serial)) * 31 + static_cast<size_t>(l.index * 131 + l.dy);
      return h;
    }
  };
  static constexpr size_t PIECE_MASK_LIMIT = 16;
  static constexpr int PIECE_MARGIN = 32;  // pixels, two lines of body text
  std::unordered_map<PiecesKey, TextMask, PiecesKeyHash> piece_masks_;

  void clear_piece_masks() {
    for (auto& [k, v] : piece_masks_)
      if (v.surface) cairo_surface_destroy(v.surface);
    piece_masks_.clear();
  }

  void clear_text_masks() {
    for (auto& [k, v] : text_masks_)
      if (v.surface) cairo_surface_destroy(v.surface);
    text_masks_.clear();
    text_mask_bytes_ = 0;
  }

  enum class Kind { Clip, Layer };
  struct Layer {
    Path mask;
    float opacity;
  };

  void stroke(const Brush& brush, float width) {
    const double w = std::max(0.0f, width);
    cairo_set_line_width(cr_, w);
    // A miter join reaches out at most the miter limit times half the width from the path.
    touch_path(w / 2 * cairo_get_miter_limit(cr_));
    settle_clear(false);
    source(brush, Area::Stroke);
    cairo_stroke(cr_);
  }

  void fill(const Brush& brush) {
    double x1, y1, x2, y2;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    // A fill of no area draws nothing, whatever its extents take in.
    const bool draws = touch_path(0) && x2 > x1 && y2 > y1;
    const auto* solid = std::get_if<Color>(&brush.paint);
    settle_clear(draws && solid != nullptr && solid->a >= 1.0f);
    source(brush, Area::Fill);
    cairo_fill(cr_);
  }

  // After a clear to transparent that cleared only what was drawn, Cairo no longer knows that the
  // surface is clear, and on a surface it knows to be clear it draws some operations a little
  // differently (a translucent stroke may round one level apart). So the first operation after
  // such a clear gets the surface Cairo would have had: cleared in full, unless it is an opaque
  // solid fill that draws, which comes out the same either way and marks the surface as drawn on.
  void settle_clear(bool opaque_fill) {
    drew_ = true;
    if (!clear_pending_) return;
    clear_pending_ = false;
    if (opaque_fill) return;
    cairo_save(cr_);
    cairo_reset_clip(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, 0, 0, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  // Takes the device rectangle (x1, y1)-(x2, y2), cut to the clip, into what the frame drew on. The
  // transform is the identity whenever something is drawn.
  bool touch(double x1, double y1, double x2, double y2) {
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr_, &cx1, &cy1, &cx2, &cy2);
    x1 = std::max(x1, cx1);
    y1 = std::max(y1, cy1);
    x2 = std::min(x2, cx2);
    y2 = std::min(y2, cy2);
    if (!(x2 > x1 && y2 > y1)) return false;  // NaN too: nothing can be drawn then
    // Antialiasing touches every pixel the area reaches into, and no other.
    const PixelRect r{std::max(0, static_cast<int>(std::floor(x1))), std::max(0, static_cast<int>(std::floor(y1))),
                      std::min(w_, static_cast<int>(std::ceil(x2))), std::min(h_, static_cast<int>(std::ceil(y2)))};
    if (r.empty()) return false;
    if (painted_.empty()) {
      painted_ = r;
    } else {
      painted_ = {std::min(painted_.left, r.left), std::min(painted_.top, r.top), std::max(painted_.right, r.right),
                  std::max(painted_.bottom, r.bottom)};
    }
    return true;
  }
  // The current path's extents, widened by `margin` on every side; false when they take in no
  // pixel of the clip.
  bool touch_path(double margin) {
    double x1, y1, x2, y2;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    // An empty path draws nothing (its extents are all zero).
    if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) return false;
    return touch(x1 - margin - 1, y1 - margin - 1, x2 + margin + 1, y2 + margin + 1);
  }

  enum class Area { Fill, Stroke, Clip };

  // Sets the brush as the source for the operation about to run on the current path. A radial
  // gradient is rasterised by us over just the pixels that operation can touch.
  void source(const Brush& brush, Area area) {
    const auto* radial = std::get_if<RadialGradient>(&brush.paint);
    if (!radial) {
      set_source(cr_, brush);
      return;
    }
    double x1, y1, x2, y2, cx1, cy1, cx2, cy2;
    if (area == Area::Fill) {
      cairo_fill_extents(cr_, &x1, &y1, &x2, &y2);
    } else if (area == Area::Stroke) {
      cairo_stroke_extents(cr_, &x1, &y1, &x2, &y2);
    } else {
      x1 = 0, y1 = 0, x2 = w_, y2 = h_;
    }
    cairo_clip_extents(cr_, &cx1, &cy1, &cx2, &cy2);
    const int ix1 = std::max({0, static_cast<int>(std::floor(std::max(x1, cx1)))});
    const int iy1 = std::max({0, static_cast<int>(std::floor(std::max(y1, cy1)))});
    const int ix2 = std::min({w_, static_cast<int>(std::ceil(std::min(x2, cx2)))});
    const int iy2 = std::min({h_, static_cast<int>(std::ceil(std::min(y2, cy2)))});
    if (ix2 <= ix1 || iy2 <= iy1) {
      cairo_set_source_rgba(cr_, 0, 0, 0, 0);
      return;
    }
    const int w = ix2 - ix1, h = iy2 - iy1;
    rasterise_radial(*radial, ix1, iy1, w, h, scratch_);
    cairo_surface_t* img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scratch_.data()),
                                                                CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_set_source_surface(cr_, img, ix1, iy1);
    // The source keeps a reference to the surface, whose pixels (scratch_) stay untouched until
    // the operation has run.
    cairo_surface_destroy(img);
  }

  void pop(Kind k) {
    stack_.pop_back();
    if (k == Kind::Layer) {
      cairo_pop_group_to_source(cr_);
      append_path(cr_, layers_.back().mask, true);
      touch_path(0);
      if (layers_.back().opacity >= 1.0f) {
        cairo_fill(cr_);
      } else {
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, layers_.back().opacity);
      }
      layers_.pop_back();
    }
    cairo_restore(cr_);
  }

  void pop_expected(Kind k) {
    if (!stack_.empty() && stack_.back() == k)
      pop(k);
    else
      mismatch();
  }

  // A pop that matches no push: the frame fails at end_draw, like the drawing API we follow.
  void mismatch() {
    if (ok()) cairo_set_source(cr_, nullptr);  // puts the context in error (NULL_POINTER)
  }

  cairo_surface_t* surface_;
  cairo_t* cr_;
  int w_, h_;
  bool drawing_ = false;
  std::vector<Kind> stack_;
  std::vector<Layer> layers_;
  std::vector<std::uint32_t> scratch_;
  // Every pixel outside it is transparent: what the operations since the last clear to transparent
  // may have touched (the surface starts out all zeros).
  PixelRect painted_;
  bool drew_ = false;          // something was drawn since the last clear to transparent
  bool clear_pending_ = false;  // see settle_clear
  std::unordered_map<TextKey, TextMask, TextKeyHash> text_masks_;
  size_t text_mask_bytes_ = 0;
};

class CairoCanvasFactory final : public CanvasFactory {
 public:
  [[nodiscard]] std::expected<std::unique_ptr<Canvas>, Error> create_canvas(int width, int height) override {
    return create_cairo_canvas(width, height);
  }
};

}  // namespace

[[nodiscard]] std::expected<std::unique_ptr<Canvas>, Error> create_cairo_canvas(int width, int height) {
  if (width <= 0 || height <= 0) return fail(ErrorCode::InvalidArgument, "canvas size");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (auto st = cairo_surface_status(surface); st != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return fail(ErrorCode::SurfaceFailed, cairo_status_to_string(st));
  }
  auto canvas = std::make_unique<CairoCanvas>(surface, width, height);
  if (!canvas->ok()) return fail(ErrorCode::SurfaceFailed, "cairo context");
  return std::unique_ptr<Canvas>(std::move(canvas));
}

std::shared_ptr<CanvasFactory> cairo_canvas_factory() { return std::make_shared<CairoCanvasFactory>(); }

[[nodiscard]] Status write_png(const FrameView& frame, const std::string& path) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return fail(ErrorCode::InvalidArgument, "no pixels");
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(frame.pixels)), CAIRO_FORMAT_ARGB32, frame.width,
      frame.height, frame.stride * 4);
  const cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) return fail(ErrorCode::SurfaceFailed, cairo_status_to_string(st));
  return {};
}

void PngPresenter::present(const FrameView& frame, int, int) {
  last_ = write_png(frame, path_);
  if (last_) ++frames_;
}

}  // namespace qn::gfx
