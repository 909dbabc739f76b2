#pragma once
// The popup's content: an icon at the left, a title, and at the right a value, usually on a small
// coloured card. Most kinds share one row layout; volume, battery and prayer have their own.
#include <string_view>

#include "gfx/canvas.h"
#include "notch/geometry.h"
#include "notch/hud.h"
#include "notch/paint.h"

namespace qn::notch {

struct NotchState;

// g is the popup's geometry; alpha fades the whole popup.
[[nodiscard]] gfx::Status draw_hud(const NotchState& state, TextContext& texts, gfx::Canvas& canvas,
                                   const HudEvent& event, const NotchGeometry& g, float alpha);
[[nodiscard]] gfx::Status draw_hud_row(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, float left,
                                       float right, float cy, std::string_view icon, std::string_view title,
                                       std::string_view value, Rgb accent, bool active, float alpha);
[[nodiscard]] gfx::Status draw_hud_card(const NotchState& state, TextContext& texts, gfx::Canvas& canvas, float left,
                                        float right, float cy, std::string_view title, std::string_view value, Rgb card,
                                        float alpha);
// A gold disc cut into a crescent by an opaque black one.
[[nodiscard]] gfx::Status draw_glow_dot(gfx::Canvas& canvas, float x, float y, float alpha);
inline const char* ok_text() { return "OK"; }

}  // namespace qn::notch
