#pragma once
// The Geist and Geist Mono TrueType files, compiled into the program from assets/fonts/. Empty when
// the build found no font files; the window then falls back to ImGui's own font.
#include <span>

namespace qn::settings {

std::span<const unsigned char> geist_font_data();
std::span<const unsigned char> geist_mono_font_data();

}  // namespace qn::settings
