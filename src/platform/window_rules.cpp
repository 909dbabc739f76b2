// The rules behind the notch window that do not depend on a display: which monitor it sits on,
// which of its pixels a shape keeps, and the texts of its failures.
#include <algorithm>
#include <cstring>

#include "platform/window_system.h"

namespace qn::platform {
namespace {

// FNV-1a over 32-bit words.
constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;
// The alpha bytes of two neighbouring pixels read as one 64-bit word (either byte order).
constexpr uint64_t ALPHA_PAIR = 0xFF000000FF000000ull;

inline void mix(uint64_t& h, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= FNV_PRIME;
  }
}

}  // namespace

ScreenRect choose_monitor(std::span<const MonitorInfo> monitors, ScreenRect screen) {
  for (const auto& m : monitors) {
    if (m.primary) return m.rect;
  }
  if (!monitors.empty()) return monitors.front().rect;
  return screen;
}

namespace {

// The runs of drawn pixels (alpha above 0) of row `y`, left to right.
void scan_row(const PixelFrame& frame, int32_t y, std::vector<ScreenRect>& row) {
  row.clear();
  const uint32_t* p = frame.pixels + static_cast<size_t>(y) * frame.stride_pixels;
  int32_t x = 0;
  while (x < frame.width) {
    // Most of the window is transparent: skip it four pixels at a time.
    while (x + 4 <= frame.width) {
      uint64_t a, b;
      std::memcpy(&a, p + x, 8);
      std::memcpy(&b, p + x + 2, 8);
      if (((a | b) & ALPHA_PAIR) != 0) break;
      x += 4;
    }
    while (x < frame.width && (p[x] >> 24) == 0) ++x;
    if (x == frame.width) break;
    const int32_t start = x;
    while (x < frame.width && (p[x] >> 24) != 0) ++x;
    row.push_back({start, y, x, y + 1});
  }
}

bool same_runs(std::span<const ScreenRect> a, std::span<const ScreenRect> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].left != b[i].left || a[i].right != b[i].right) return false;
  }
  return true;
}

// Adds the next row's runs to the bands: a row of the same runs as the band above it (the band the
// previous row belongs to, out[band_begin, out.size()), empty after an empty row) deepens that band.
void add_row(std::vector<ScreenRect>& out, size_t& band_begin, std::span<const ScreenRect> row) {
  if (!row.empty() && same_runs(row, std::span(out).subspan(band_begin))) {
    for (size_t i = band_begin; i < out.size(); ++i) ++out[i].bottom;
    return;
  }
  band_begin = out.size();
  out.insert(out.end(), row.begin(), row.end());
}

bool usable(const PixelFrame& frame) {
  return frame.pixels != nullptr && frame.width > 0 && frame.height > 0 && frame.stride_pixels >= frame.width;
}

}  // namespace

uint64_t drawn_spans(const PixelFrame& frame, std::vector<ScreenRect>& out) {
  out.clear();
  uint64_t key = FNV_OFFSET;
  if (!usable(frame)) return key;
  size_t band_begin = 0;
  std::vector<ScreenRect> row;
  row.reserve(16);
  for (int32_t y = 0; y < frame.height; ++y) {
    scan_row(frame, y, row);
    add_row(out, band_begin, row);
    // The key follows the runs row by row, so it needs no second pass over the result.
    mix(key, static_cast<uint32_t>(row.size()));
    for (const auto& r : row) {
      mix(key, static_cast<uint32_t>(r.left));
      mix(key, static_cast<uint32_t>(r.width()));
    }
  }
  return key;
}

bool DrawnShape::update(const PixelFrame& frame) {
  if (!usable(frame)) {
    const bool had = !spans_.empty();
    forget();
    spans_.clear();
    return had;
  }
  const bool whole = !known_ || !frame.damage || frame.width != width_ || static_cast<size_t>(frame.height) != rows_.size();
  if (whole) {
    width_ = frame.width;
    rows_.resize(static_cast<size_t>(frame.height));
  }
  // The rows to look at, as sorted, merged ranges.
  ranges_.clear();
  if (whole) {
    ranges_.push_back({0, frame.height});
  } else {
    for (const ScreenRect& r : *frame.damage) {
      const int32_t top = std::max(r.top, 0), bottom = std::min(r.bottom, frame.height);
      if (top < bottom && r.left < frame.width && r.right > 0 && r.right > r.left) ranges_.push_back({top, bottom});
    }
    std::sort(ranges_.begin(), ranges_.end());
  }
  bool changed = whole && !known_;
  int32_t done = 0;  // rows below this one are looked at already
  for (const auto& [top, bottom] : ranges_) {
    for (int32_t y = std::max(top, done); y < bottom; ++y) {
      scan_row(frame, y, scratch_);
      auto& kept = rows_[static_cast<size_t>(y)];
      if (same_runs(scratch_, kept)) continue;
      kept.swap(scratch_);
      changed = true;
    }
    done = std::max(done, bottom);
  }
  known_ = true;
  if (!changed) return false;
  spans_.clear();
  size_t band_begin = 0;
  for (const auto& row : rows_) add_row(spans_, band_begin, row);
  return true;
}

const char* to_string(WindowFailure failure) {
  switch (failure) {
    case WindowFailure::NoDisplay: return "cannot open the X display";
    case WindowFailure::NoAlphaVisual: return "the X display has no 32-bit visual";
    case WindowFailure::CreateFailed: return "the X server refused the window";
  }
  return "unknown window failure";
}

}  // namespace qn::platform
