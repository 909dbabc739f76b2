#pragma once
// The pixels of the screen, for the assistant's "look at my screen": one copy of the primary
// monitor as it shows now. Called on the assistant's worker thread, never on the overlay's; a copy
// takes as long as the display needs to hand over a screenful.
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace qn::platform {

// Rows top to bottom, no padding; each pixel 0xFFRRGGBB (opaque).
struct ScreenImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

enum class CaptureFailure : uint8_t {
  NoDisplay,   // no display to read from
  CopyFailed,  // the display refused the copy (or its pixels are in a form we cannot read)
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The primary monitor's pixels at its own size. A failed copy is a failure, never a black image.
  [[nodiscard]] virtual std::expected<ScreenImage, CaptureFailure> capture_primary_screen() = 0;
};

// The desktop's screen. Always an object: without a display every capture fails with NoDisplay.
[[nodiscard]] std::shared_ptr<ScreenCapture> make_screen_capture();

}  // namespace qn::platform
