#pragma once
// A screen scripted by the test: a plain picture of a given size (or the test's own pixels), or a
// failure; every capture is counted.
#include <atomic>
#include <mutex>
#include <optional>

#include "platform/screen_capture.h"

namespace qn::platform {

class FakeScreenCapture final : public ScreenCapture {
 public:
  FakeScreenCapture() = default;
  // A screen of that size in one colour (0xRRGGBB).
  FakeScreenCapture(int32_t width, int32_t height, uint32_t rgb = 0x3366CC) { show_plain(width, height, rgb); }

  void show_plain(int32_t width, int32_t height, uint32_t rgb) {
    ScreenImage image{width, height, {}};
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u | rgb);
    show(std::move(image));
  }
  void show(ScreenImage image) {
    std::lock_guard lock(mutex_);
    screen_ = std::move(image);
    failure_.reset();
  }
  void fail_with(CaptureFailure failure) {
    std::lock_guard lock(mutex_);
    failure_ = failure;
  }
  int captures() const { return captures_.load(); }

  std::expected<ScreenImage, CaptureFailure> capture_primary_screen() override {
    ++captures_;
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    return screen_;
  }

 private:
  mutable std::mutex mutex_;
  ScreenImage screen_;
  std::optional<CaptureFailure> failure_;
  std::atomic<int> captures_{0};
};

}  // namespace qn::platform
