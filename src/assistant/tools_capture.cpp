/*
 * Turns a copy of the primary screen into a JPEG data URL: checked, shrunk if too wide, encoded,
 * then written as base64.
 */
#include "assistant/tools_capture.h"

#include <algorithm>
#include <cmath>

#include "base/base64.h"
#include "base/numeric.h"
#include "gfx/picture.h"

namespace qn::assistant {

CaptureSize capture_output_size(int32_t screen_width, int32_t screen_height) {
  const int32_t w = std::max(screen_width, 1), h = std::max(screen_height, 1);
  if (w <= CAPTURE_MAX_WIDTH) return {w, h};
  // 2560 x 1440 gives 1440 * 0.375 = 540, so 960 x 540; a very flat screen could round to 0 and is
  // held at 1.
  const float scaled = static_cast<float>(h) * (static_cast<float>(CAPTURE_MAX_WIDTH) / static_cast<float>(w));
  return {CAPTURE_MAX_WIDTH, std::max(saturate_round<int32_t>(scaled), 1)};
}

std::optional<std::string> capture_screen_data_url(platform::ScreenCapture& screen) {
  auto image = screen.capture_primary_screen();
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height)) {
    return std::nullopt;
  }
  const gfx::FrameView source{image->pixels.data(), image->width, image->height, image->width};
  const CaptureSize size = capture_output_size(image->width, image->height);
  // Stays empty when the size is unchanged, and the encoder then reads the copied pixels through
  // `source`, a view that needs `image` alive.
  std::optional<gfx::Image> scaled;
  if (size.width != image->width || size.height != image->height) {
    scaled = gfx::scale_area(source, size.width, size.height);
  }
  auto jpeg = gfx::encode_jpeg(scaled ? gfx::view_of(*scaled) : source);
  if (!jpeg) return std::nullopt;
  return std::string(JPEG_DATA_URL_PREFIX) + base64_encode(*jpeg);
}

}  // namespace qn::assistant
