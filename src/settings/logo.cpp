#include "settings/logo.h"

#include "base/incbin.h"

// Drawn by scripts/make_logo.py; QN_IMAGE_DIR comes from the build.
QN_INCBIN(qn_logo_white_64, QN_IMAGE_DIR "/logo_white_64.rgba")

namespace qn::settings {

RgbaImage logo_image() {
  return {LOGO_SIZE, LOGO_SIZE, incbin_bytes(qn_logo_white_64_begin, qn_logo_white_64_end)};
}

}  // namespace qn::settings
