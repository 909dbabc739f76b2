// The damage between two frames, found by comparing them row by row over what either of them drew:
// a row that did not change is one memcmp, and most rows of the notch's surface hold the same
// pixels again.
#include <algorithm>
#include <cstring>

#include "gfx/canvas.h"

namespace qn::gfx {
namespace {

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// `r` cut to a width x height frame.
PixelRect within(const PixelRect& r, int width, int height) {
  return {std::clamp(r.left, 0, width), std::clamp(r.top, 0, height), std::clamp(r.right, 0, width),
          std::clamp(r.bottom, 0, height)};
}

}  // namespace

std::span<const PixelRect> FrameDamage::update(const FrameView& frame) {
  rects_.clear();
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width) {
    forget();
    return rects_;
  }
  const auto source_row = [&](int y) { return frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.stride); };
  const auto shown_row = [&](int y) { return shown_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); };
  const std::optional<PixelRect> drawn =
      frame.drawn ? std::optional(within(*frame.drawn, frame.width, frame.height)) : std::nullopt;
  if (frame.width != width_ || frame.height != height_) {
    width_ = frame.width;
    height_ = frame.height;
    shown_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) {
      std::memcpy(shown_row(y), source_row(y), static_cast<size_t>(width_) * sizeof(std::uint32_t));
    }
    shown_drawn_ = drawn;
    rects_.push_back({0, 0, width_, height_});
    return rects_;
  }
  // Outside what both frames drew, both are transparent.
  const PixelRect area = drawn && shown_drawn_ ? unite(*drawn, *shown_drawn_) : PixelRect{0, 0, width_, height_};
  shown_drawn_ = drawn;
  const size_t area_bytes = static_cast<size_t>(std::max(area.width(), 0)) * sizeof(std::uint32_t);
  for (int y = area.top; y < area.bottom && area_bytes > 0; ++y) {
    const std::uint32_t* now = source_row(y);
    std::uint32_t* was = shown_row(y);
    if (std::memcmp(now + area.left, was + area.left, area_bytes) == 0) continue;
    int left = area.left;
    while (now[left] == was[left]) ++left;
    int right = area.right;
    while (now[right - 1] == was[right - 1]) --right;
    std::memcpy(was + left, now + left, static_cast<size_t>(right - left) * sizeof(std::uint32_t));
    if (!rects_.empty() && (y - rects_.back().bottom < ROW_GAP || rects_.size() == MAX_RECTS)) {
      PixelRect& r = rects_.back();
      r.left = std::min(r.left, left);
      r.right = std::max(r.right, right);
      r.bottom = y + 1;
    } else {
      rects_.push_back({left, y, right, y + 1});
    }
  }
  return rects_;
}

}  // namespace qn::gfx
