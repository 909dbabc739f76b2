#pragma once
// The settings window's colours, in ImGui's packing (unmultiplied RGBA). The hover and press looks
// of each control sit with the control.
#include <imgui.h>

namespace qn::settings {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
// Unmultiplied alpha, as a person would name a colour "white at alpha 28".
constexpr ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
// A colour given as the four stored bytes of a premultiplied colour, turned into the unmultiplied
// colour the renderer blends with.
ImU32 premultiplied(int r, int g, int b, int a);
// The same colour at another unmultiplied alpha.
constexpr ImU32 with_alpha(ImU32 colour, int a) { return (colour & 0x00FFFFFFu) | (static_cast<ImU32>(a) << 24); }

inline constexpr ImU32 LIGHT_TEXT = rgb(245, 245, 247);
inline constexpr ImU32 DIMMED_TEXT = rgb(184, 184, 190);
inline constexpr ImU32 GREY_TEXT = rgb(142, 142, 147);
inline constexpr ImU32 DARK_TEXT = rgb(10, 10, 10);
inline constexpr ImU32 ACCENT = rgb(51, 227, 141);
inline constexpr ImU32 ACCENT_PRESSED = rgb(31, 191, 112);
inline constexpr ImU32 ERROR_TEXT = rgb(255, 92, 92);
inline constexpr ImU32 CONTROL_FILL = rgb(37, 37, 41);
inline constexpr ImU32 CONTROL_HOVERED = rgb(46, 46, 50);
// Also the track of a switch that is off and of a slider.
inline constexpr ImU32 CONTROL_PRESSED = rgb(54, 54, 59);
inline constexpr ImU32 CARD_FILL = rgb(26, 26, 29);
inline constexpr ImU32 KNOB_OUTLINE = rgb(12, 12, 14);
inline constexpr ImU32 CUBBY_ACCENT = rgb(6, 182, 212);
inline constexpr ImU32 WHITE = rgb(255, 255, 255);
inline constexpr ImU32 BLACK = rgb(0, 0, 0);

}  // namespace qn::settings
