#pragma once
// The shape of the notch on the 560 x 264 surface: one pure function from the spring values and
// the appearance settings to a box with its radii, and the two outline builders (a tab joined to
// the screen's top edge by concave flares, and a free-standing rounded rectangle).
#include <cmath>
#include <expected>

#include "base/numeric.h"
#include "gfx/canvas.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::notch {

struct NotchState;

// Every shape is centred on the middle of the 560-pixel-wide surface.
inline constexpr float SURFACE_CENTRE_X = 280;

// Surface pixels, origin at the top-left corner; Rect::contains includes the edges.
using Rect = gfx::Rect;

struct NotchGeometry {
  float left = 0, top = 0, right = 0, bottom = 0;
  float top_radius = 0;  // only the plain outline rounds its upper corners
  float bottom_radius = 0;
  float flare_radius = 0;  // the flared outline is used when this is above 0.5
  bool operator==(const NotchGeometry&) const = default;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
};

// Fixed sizes of the states the notch blends between.
inline constexpr float PEEK_WIDTH = 54, PEEK_HEIGHT = 6;
inline constexpr float HUD_WIDTH = 256, HUD_HEIGHT = 38;
inline constexpr float PRAYER_HUD_WIDTH = 284, PRAYER_HUD_HEIGHT = 54;
inline constexpr float EXPANDED_WIDTH = 424, EXPANDED_HEIGHT = 172, EXTRA_HEIGHT_MAX = 72;
inline constexpr float FLOATING_TOP = 8;

// Blends peek, then popup, then expansion, so expansion wins over a popup and a popup over
// peeking.
NotchGeometry notch_geometry(const NotchState& state, const app::AppConfig& config);

// A tab joined to the top edge by concave flares. Filled: a closed, filled figure (the body and
// the clip mask). Not filled: a hollow, open figure, so a border stroked along it has no top edge.
[[nodiscard]] std::expected<gfx::Path, gfx::Error> build_flared_outline(const NotchGeometry& g, gfx::Canvas& canvas,
                                                                        bool filled);
// A rounded rectangle (the free-standing pill); always closed, filled or hollow by the flag.
[[nodiscard]] std::expected<gfx::Path, gfx::Error> build_plain_outline(const NotchGeometry& g, gfx::Canvas& canvas,
                                                                       bool filled);
// The one its users pick: flared when the flare radius is above 0.5.
[[nodiscard]] std::expected<gfx::Path, gfx::Error> build_outline(const NotchGeometry& g, gfx::Canvas& canvas,
                                                                 bool filled);

inline float mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace qn::notch
