#pragma once
// The notch's drawing surface: a 560 x 264 canvas made by a factory (Cairo in the program, a
// recording one in tests), dropped after a failed frame and made again for the next one, and the
// presenter that puts finished frames on screen.

#include <cstdint>
#include <memory>
#include <optional>

#include "gfx/canvas.h"

namespace qn::notch {

inline constexpr int SURFACE_WIDTH = 560;
inline constexpr int SURFACE_HEIGHT = 264;

struct RenderSurface {
  std::shared_ptr<gfx::CanvasFactory> factory;  // from set-up
  std::unique_ptr<gfx::Canvas> target;          // none until bound; none again after a failure
  std::shared_ptr<gfx::Presenter> presenter;    // the notch window (or a test's recorder)
  int surface_width = 0;
  int surface_height = 0;
  // The frames handed to `presenter` so far, so each is handed over with what changed in it. A
  // failed frame is never presented, so the screen and this copy keep the last one that was.
  gfx::FrameDamage damage;
  std::weak_ptr<gfx::Presenter> damage_of;  // the presenter `damage` follows
};

// Makes sure `target` exists at 560 x 264; the factory's error otherwise (the surface stays
// unbound and clean).
[[nodiscard]] gfx::Status create_render_surface(RenderSurface& surface);
// Drops the canvas (the next create_render_surface makes a new one).
void unbind_render_surface(RenderSurface& surface);
// Drops everything, the factory and the presenter too (tear-down).
void release_render_surface(RenderSurface& surface);
// Hands the finished frame of `target` to the presenter with its top-left corner at (x, y), with the
// rectangles where it differs from the frame presented before.
void present_render_surface(RenderSurface& surface, int x, int y);

// The decoded media cover kept between frames (the NotchState fields `wic`, `cover_generation`
// and `cover_bitmap` use these types): `wic` present means covers can be decoded at all.
struct CoverDecoder {
  gfx::DecodeLimits limits;
};

}  // namespace qn::notch
