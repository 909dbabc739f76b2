// Image files through stb: JPEG and PNG decoding into premultiplied pixels (covers), JPEG encoding
// (screen captures).

#include <algorithm>
#include <cstring>

#include "gfx/canvas.h"
#include "gfx/picture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qn::gfx {
namespace {

// The stb writer calls this repeatedly with small chunks, so each one is appended; `context` is
// the vector encode_jpeg passes in.
void write_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

[[nodiscard]] std::expected<Image, Error> decode_image(std::span<const std::uint8_t> bytes, DecodeLimits limits) {
  if (bytes.empty()) return fail(ErrorCode::DecodeFailed, "no image bytes");
  // stb takes the length as an int, so a larger span must be refused before the cast below.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return fail(ErrorCode::ImageTooLarge, "image bytes");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  // The size is read from the header first, so an oversized image is refused before its pixels
  // are allocated.
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &channels))
    return fail(ErrorCode::DecodeFailed, stbi_failure_reason() ? stbi_failure_reason() : "unknown format");
  if (w <= 0 || h <= 0) return fail(ErrorCode::DecodeFailed, "empty image");
  // The product is taken in 64 bits: 65536 x 65536 would overflow an int and could slip under
  // max_pixels.
  if (w > limits.max_side || h > limits.max_side ||
      static_cast<std::int64_t>(w) * static_cast<std::int64_t>(h) > limits.max_pixels)
    return fail(ErrorCode::ImageTooLarge, std::to_string(w) + " x " + std::to_string(h));
  // Asking for 4 channels makes stb expand grey or RGB files to RGBA, with alpha 255 where the
  // file has none; `channels` still reports the file's own count, so the loop below must not use
  // it.
  stbi_uc* rgba = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!rgba) return fail(ErrorCode::DecodeFailed, stbi_failure_reason() ? stbi_failure_reason() : "decode");
  Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < img.pixels.size(); ++i) {
    const stbi_uc* p = rgba + 4 * i;
    const std::uint32_t a = p[3];
    // Adding 127 rounds to the nearest value: c = 255, a = 128 gives 32767 / 255 = 128. With c at
    // most 255 the result never exceeds a, as premultiplied pixels require.
    auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    img.pixels[i] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
  }
  stbi_image_free(rgba);
  return img;
}

// Repacks the frame into tight RGB bytes, since stb's JPEG writer takes no stride, then collects
// its output through write_bytes. Premultiplied colours are copied as they are, so translucent
// pixels come out as if laid over black.
std::expected<std::vector<uint8_t>, Error> encode_jpeg(const FrameView& image, int quality) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
    return fail(ErrorCode::InvalidArgument, "no pixels to encode");
  }
  // JPEG's own limit on a side.
  if (image.width > 65535 || image.height > 65535) return fail(ErrorCode::ImageTooLarge, "JPEG side over 65535");
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  size_t i = 0;
  for (int y = 0; y < image.height; ++y) {
    // Stride counts pixels, not bytes, and may exceed the width; the padding at the end of a row
    // is skipped.
    const uint32_t* row = image.pixels + static_cast<ptrdiff_t>(y) * image.stride;
    for (int x = 0; x < image.width; ++x) {
      rgb[i++] = static_cast<uint8_t>(row[x] >> 16);
      rgb[i++] = static_cast<uint8_t>(row[x] >> 8);
      rgb[i++] = static_cast<uint8_t>(row[x]);
    }
  }
  std::vector<uint8_t> out;
  if (stbi_write_jpg_to_func(write_bytes, &out, image.width, image.height, 3, rgb.data(),
                             std::clamp(quality, 1, 100)) == 0 ||
      out.empty()) {
    return fail(ErrorCode::DrawFailed, "JPEG encoding failed");
  }
  return out;
}

}  // namespace qn::gfx
