/*
 * Exposes two font files, embedded in the binary at build time, as read-only byte spans between
 * the begin and end symbols QN_INCBIN defines.
 */
#include "gfx/embedded_fonts.h"

#include "base/incbin.h"

// QN_FONT_DIR comes from the build.
QN_INCBIN(qn_geist_sans, QN_FONT_DIR "/Geist-Variable.ttf")
QN_INCBIN(qn_geist_mono, QN_FONT_DIR "/GeistMono-Variable.ttf")

namespace qn::gfx {

std::span<const std::uint8_t> geist_sans_font() { return incbin_bytes(qn_geist_sans_begin, qn_geist_sans_end); }

std::span<const std::uint8_t> geist_mono_font() { return incbin_bytes(qn_geist_mono_begin, qn_geist_mono_end); }

}  // namespace qn::gfx
