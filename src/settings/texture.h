#pragma once
// Images the window hands to its renderer as textures.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace qn::settings {

// Unmultiplied RGBA, 4 bytes a pixel, rows top to bottom, no padding between rows.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
};

// Makes a texture of the image under a name and returns the GUI's handle of it, 0 when it could
// not. An empty uploader stands for a window without a renderer (headless frames): the images
// are then left out and what frames them is drawn alone.
using TextureUploader = std::function<uintptr_t(std::string_view name, const RgbaImage& image)>;

// The OpenGL renderer's textures, on the context current on the calling thread: linear filtering
// for enlargement and reduction, edges clamped, no mipmaps. The name becomes the texture's debug
// label where the driver keeps labels. A malformed image (pixels not width × height × 4 bytes)
// gets no texture.
uintptr_t upload_gl_texture(std::string_view name, const RgbaImage& image);
void delete_gl_texture(uintptr_t handle);

}  // namespace qn::settings
