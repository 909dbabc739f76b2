#include "gfx/embedded_fonts.h"

// The two TTF files are pulled in by the assembler; QN_FONT_DIR comes from the build.
#define QN_INCBIN(name, file)                                              \
  __asm__(".section .rodata\n"                                             \
          ".balign 16\n"                                                   \
          ".global " #name "_begin\n" #name "_begin:\n"                    \
          ".incbin \"" QN_FONT_DIR "/" file "\"\n"                         \
          ".global " #name "_end\n" #name "_end:\n"                        \
          ".byte 0\n"                                                      \
          ".previous\n");                                                  \
  extern "C" const std::uint8_t name##_begin[];                            \
  extern "C" const std::uint8_t name##_end[];

QN_INCBIN(qn_geist_sans, "Geist-Variable.ttf")
QN_INCBIN(qn_geist_mono, "GeistMono-Variable.ttf")

namespace qn::gfx {

std::span<const std::uint8_t> geist_sans_font() {
  return {qn_geist_sans_begin, static_cast<std::size_t>(qn_geist_sans_end - qn_geist_sans_begin)};
}

std::span<const std::uint8_t> geist_mono_font() {
  return {qn_geist_mono_begin, static_cast<std::size_t>(qn_geist_mono_end - qn_geist_mono_begin)};
}

}  // namespace qn::gfx
