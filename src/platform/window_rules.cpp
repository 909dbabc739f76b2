// The rules behind the notch window that do not depend on a display: which monitor it sits on,
// and which of its pixels a shape keeps.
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

uint64_t drawn_spans(const PixelFrame& frame, std::vector<ScreenRect>& out) {
  out.clear();
  uint64_t key = FNV_OFFSET;
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) return key;
  // The band the previous row belongs to: out[band_begin, out.size()), empty after an empty row.
  size_t band_begin = 0;
  std::vector<ScreenRect> row;
  row.reserve(16);
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* p = frame.pixels + static_cast<size_t>(y) * frame.stride_pixels;
    row.clear();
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
    const size_t band_size = out.size() - band_begin;
    bool same = !row.empty() && row.size() == band_size;
    for (size_t i = 0; same && i < row.size(); ++i) {
      same = row[i].left == out[band_begin + i].left && row[i].right == out[band_begin + i].right;
    }
    if (same) {
      for (size_t i = band_begin; i < out.size(); ++i) ++out[i].bottom;
    } else {
      band_begin = out.size();
      out.insert(out.end(), row.begin(), row.end());
    }
    // The key follows the runs row by row, so it needs no second pass over the result.
    mix(key, static_cast<uint32_t>(row.size()));
    for (const auto& r : row) {
      mix(key, static_cast<uint32_t>(r.left));
      mix(key, static_cast<uint32_t>(r.width()));
    }
  }
  return key;
}

}  // namespace qn::platform
