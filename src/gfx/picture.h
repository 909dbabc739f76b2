#pragma once
// Pictures leaving the program: an area-averaged reduction (every source pixel counted by how much
// of it falls in each output pixel, so thin lines and small text fade instead of vanishing) and
// JPEG encoding through stb_image_write (gfx/image.cpp, beside the decoder).
#include <cstdint>
#include <expected>
#include <vector>

#include "gfx/canvas.h"

namespace qn::gfx {

// The picture at width x height (each at least 1): each output pixel the mean of the source area it
// covers, the four channels alike. Meant for reductions; an enlargement spreads each source pixel
// over the output pixels it covers in the same way.
Image scale_area(const FrameView& source, int width, int height);

// The image's colour as a baseline JPEG (alpha ignored, as an opaque image has it); quality 1..100.
inline constexpr int JPEG_QUALITY = 90;
[[nodiscard]] std::expected<std::vector<uint8_t>, Error> encode_jpeg(const FrameView& image,
                                                                     int quality = JPEG_QUALITY);

// An Image as a FrameView.
inline FrameView view_of(const Image& image) { return {image.pixels.data(), image.width, image.height, image.width}; }

}  // namespace qn::gfx
