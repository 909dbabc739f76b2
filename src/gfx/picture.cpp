/*
 * Resamples a picture by averaging source areas, one axis at a time. spans() works out, once per
 * axis, which source pixels each output pixel covers and with what weight; scale_area() then has
 * add_row() blend each covered source row into a float line, and channel() rounds that line into
 * packed pixels.
 */
#include "gfx/picture.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qn::gfx {
namespace {

// One output pixel's share of the source along one axis: source pixels first .. first + weights.size()
// - 1, each with the fraction of the output pixel it fills (the fractions add up to 1).
struct Span {
  int first = 0;
  std::vector<float> weights;
};

// For source 5 and out 2 the scale is 2.5: the first output pixel takes pixels 0 to 2 with weights
// 0.4, 0.4, 0.2, the second takes 2 to 4 with 0.2, 0.4, 0.4. Both sizes must be at least 1.
std::vector<Span> spans(int source, int out) {
  std::vector<Span> result(static_cast<size_t>(out));
  const double scale = static_cast<double>(source) / out;
  for (int i = 0; i < out; ++i) {
    const double start = i * scale, end = std::min((i + 1) * scale, static_cast<double>(source));
    Span& s = result[static_cast<size_t>(i)];
    s.first = std::clamp(static_cast<int>(std::floor(start)), 0, source - 1);
    // The ceil minus one leaves out a pixel that starts exactly at `end`; the lower clamp keeps at
    // least one pixel in the span.
    const int last = std::clamp(static_cast<int>(std::ceil(end)) - 1, s.first, source - 1);
    for (int j = s.first; j <= last; ++j) {
      const double cover = std::min(end, j + 1.0) - std::max(start, static_cast<double>(j));
      s.weights.push_back(static_cast<float>(std::max(cover, 0.0) / scale));
    }
  }
  return result;
}

using Accum = std::array<float, 4>;

void add_row(const uint32_t* row, const std::vector<Span>& columns, float weight, std::vector<Accum>& out) {
  for (size_t x = 0; x < columns.size(); ++x) {
    const Span& s = columns[x];
    Accum sum{};
    for (size_t k = 0; k < s.weights.size(); ++k) {
      const uint32_t p = row[s.first + static_cast<int>(k)];
      const float w = s.weights[k];
      sum[0] += w * static_cast<float>(p >> 24);
      sum[1] += w * static_cast<float>((p >> 16) & 0xFF);
      sum[2] += w * static_cast<float>((p >> 8) & 0xFF);
      sum[3] += w * static_cast<float>(p & 0xFF);
    }
    for (int c = 0; c < 4; ++c) out[x][static_cast<size_t>(c)] += weight * sum[static_cast<size_t>(c)];
  }
}

// The clamp matters because float weights may add up to slightly over 1, and a 256 would spill
// into the neighbouring channel once shifted.
uint32_t channel(float v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0l, 255l)); }

}  // namespace

Image scale_area(const FrameView& source, int width, int height) {
  Image out;
  out.width = std::max(width, 1);
  out.height = std::max(height, 1);
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
  // An empty source yields a fully transparent picture of the requested size, not an error.
  if (source.pixels == nullptr || source.width <= 0 || source.height <= 0) return out;
  const std::vector<Span> columns = spans(source.width, out.width);
  const std::vector<Span> rows = spans(source.height, out.height);
  std::vector<Accum> line(static_cast<size_t>(out.width));
  for (int y = 0; y < out.height; ++y) {
    std::fill(line.begin(), line.end(), Accum{});
    const Span& r = rows[static_cast<size_t>(y)];
    for (size_t k = 0; k < r.weights.size(); ++k) {
      const int sy = r.first + static_cast<int>(k);
      add_row(source.pixels + static_cast<ptrdiff_t>(sy) * source.stride, columns, r.weights[k], line);
    }
    uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width);
    for (int x = 0; x < out.width; ++x) {
      const Accum& a = line[static_cast<size_t>(x)];
      dst[x] = channel(a[0]) << 24 | channel(a[1]) << 16 | channel(a[2]) << 8 | channel(a[3]);
    }
  }
  return out;
}

}  // namespace qn::gfx
