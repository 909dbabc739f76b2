#pragma once
// The font files compiled into the program.

#include <cstdint>
#include <span>

namespace qn::gfx {

std::span<const std::uint8_t> geist_sans_font();  // Geist-Variable.ttf
std::span<const std::uint8_t> geist_mono_font();  // GeistMono-Variable.ttf

}  // namespace qn::gfx
