#pragma once
// The assistant's look at the screen: the primary monitor copied, reduced to at most 960 pixels
// wide (area-averaged, so text stays legible for the chat service's vision models), encoded as
// JPEG and written as a data URL that the next question takes along.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_capture.h"

namespace qn::assistant {

inline constexpr int32_t CAPTURE_MAX_WIDTH = 960;
inline constexpr std::string_view JPEG_DATA_URL_PREFIX = "data:image/jpeg;base64,";

struct CaptureSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const CaptureSize&) const = default;
};

// The screen's own size up to CAPTURE_MAX_WIDTH wide; wider screens are scaled to that width with
// the height in proportion (single precision, to the nearest pixel), never below 1 x 1.
CaptureSize capture_output_size(int32_t screen_width, int32_t screen_height);

// The capture as "data:image/jpeg;base64,…"; nothing when the screen could not be copied or the
// picture not encoded.
std::optional<std::string> capture_screen_data_url(platform::ScreenCapture& screen);

}  // namespace qn::assistant
