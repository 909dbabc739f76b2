#pragma once
// The program's logo, compiled into the program: a white notch on transparency, drawn in the
// sidebar's header and on the About page.
#include <cstdint>
#include <span>

#include "settings/texture.h"

namespace qn::settings {

inline constexpr int LOGO_SIZE = 64;
// The name the GUI's texture of the logo goes by.
inline constexpr const char* LOGO_TEXTURE_NAME = "orvex_logo_white";

// 64 × 64 pixels of unmultiplied RGBA, 4 bytes a pixel, rows top to bottom (16,384 bytes).
RgbaImage logo_image();

}  // namespace qn::settings
