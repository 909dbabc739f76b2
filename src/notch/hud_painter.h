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

namespace hud_colors {
inline constexpr Rgb TEXT{0.96f, 0.96f, 0.98f};
inline constexpr Rgb GREEN{0.2f, 0.89f, 0.55f};
inline constexpr Rgb AMBER{1.0f, 0.69f, 0.13f};
inline constexpr Rgb RED{1.0f, 0.36f, 0.36f};
inline constexpr Rgb ALERT_RED{1.0f, 0.42f, 0.36f};
inline constexpr Rgb BLUE{0.3f, 0.55f, 1.0f};
inline constexpr Rgb GREY{0.46f, 0.46f, 0.5f};
inline constexpr Rgb INACTIVE_CARD{0.32f, 0.32f, 0.36f};
inline constexpr Rgb TIMER_AMBER{1.0f, 0.76f, 0.28f};
inline constexpr Rgb PRAYER_GOLD{0.99f, 0.83f, 0.3f};
inline constexpr Rgb PRAYER_SUBTITLE{0.76f, 0.78f, 0.84f};
}  // namespace hud_colors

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
