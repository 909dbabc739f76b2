#pragma once
// Light effects painted into the black body, each clipped to the notch shape: the pulse after a
// received transfer, the aurora behind a pinned lyric line, and the glow rising behind a prayer
// popup. All are radial gradients filled through the fill outline. A gradient that cannot be made
// skips its glow (or blob); a solid brush that cannot be made fails the frame.
#include <array>
#include <cstdint>
#include <string_view>

#include "gfx/canvas.h"
#include "notch/geometry.h"
#include "notch/paint.h"

namespace qn::notch {

struct NotchState;

// Three colours per row for the pinned-lyrics aurora.
inline constexpr std::array<std::array<Rgb, 3>, 10> GLOW_PALETTE{{
    {{{0.10f, 0.50f, 0.44f}, {0.14f, 0.28f, 0.68f}, {0.42f, 0.14f, 0.58f}}},
    {{{0.62f, 0.16f, 0.34f}, {0.56f, 0.28f, 0.12f}, {0.34f, 0.14f, 0.52f}}},
    {{{0.38f, 0.14f, 0.68f}, {0.60f, 0.14f, 0.48f}, {0.14f, 0.34f, 0.66f}}},
    {{{0.08f, 0.32f, 0.68f}, {0.10f, 0.54f, 0.56f}, {0.24f, 0.16f, 0.58f}}},
    {{{0.64f, 0.24f, 0.18f}, {0.50f, 0.12f, 0.42f}, {0.18f, 0.28f, 0.58f}}},
    {{{0.10f, 0.56f, 0.40f}, {0.26f, 0.18f, 0.64f}, {0.52f, 0.18f, 0.44f}}},
    {{{0.56f, 0.36f, 0.10f}, {0.44f, 0.16f, 0.48f}, {0.14f, 0.32f, 0.56f}}},
    {{{0.10f, 0.46f, 0.56f}, {0.32f, 0.22f, 0.66f}, {0.12f, 0.52f, 0.38f}}},
    {{{0.52f, 0.14f, 0.56f}, {0.14f, 0.44f, 0.62f}, {0.56f, 0.26f, 0.22f}}},
    {{{0.18f, 0.48f, 0.26f}, {0.12f, 0.38f, 0.64f}, {0.48f, 0.20f, 0.46f}}},
}};

inline constexpr float PULSE_END = 1.15f;  // pulse and beat ripple are over at this phase

// h = 17, then h = h * 31 + byte over the title's and then the artist's bytes (wrapping).
uint64_t track_color_seed(std::string_view title, std::string_view artist);

// The aurora's three colours for this track at this moment.
std::array<Rgb, 3> lyrics_glow_colors(uint64_t seed, float wave_phase, uint32_t beat_seed);

// Draws nothing once pulse reaches PULSE_END.
[[nodiscard]] gfx::Status draw_pulse_glow(gfx::Canvas& canvas, const gfx::Path& fill_outline, const NotchGeometry& g,
                                          float pulse);
// ca: the collapsed content's alpha. Reads wave_phase, audio_level, beat_timer, beat_x, beat_seed.
[[nodiscard]] gfx::Status draw_lyrics_glow(const NotchState& state, gfx::Canvas& canvas, const gfx::Path& fill_outline,
                                           const NotchGeometry& g, float ca, std::string_view title,
                                           std::string_view artist);
// ha: the popup's alpha.
[[nodiscard]] gfx::Status draw_prayer_glow(gfx::Canvas& canvas, const gfx::Path& fill_outline, const NotchGeometry& g,
                                           float wave_phase, float ha);

}  // namespace qn::notch
