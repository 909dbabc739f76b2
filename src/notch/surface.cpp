#include "notch/surface.h"

namespace qn::notch {

[[nodiscard]] gfx::Status create_render_surface(RenderSurface& surface) {
  if (surface.target && surface.surface_width == SURFACE_WIDTH && surface.surface_height == SURFACE_HEIGHT) return {};
  unbind_render_surface(surface);
  if (!surface.factory) return gfx::fail(gfx::ErrorCode::SurfaceFailed, "no canvas factory");
  auto canvas = surface.factory->create_canvas(SURFACE_WIDTH, SURFACE_HEIGHT);
  if (!canvas) return std::unexpected(canvas.error());
  if (!*canvas) return gfx::fail(gfx::ErrorCode::SurfaceFailed, "no canvas");
  surface.target = std::move(*canvas);
  surface.surface_width = SURFACE_WIDTH;
  surface.surface_height = SURFACE_HEIGHT;
  return {};
}

void unbind_render_surface(RenderSurface& surface) {
  surface.target.reset();
  surface.surface_width = 0;
  surface.surface_height = 0;
}

void release_render_surface(RenderSurface& surface) {
  unbind_render_surface(surface);
  surface.presenter.reset();
  surface.factory.reset();
  surface.damage.forget();
  surface.damage_of.reset();
}

void present_render_surface(RenderSurface& surface, int x, int y) {
  if (!surface.target || !surface.presenter) return;
  // The weak handle keeps the old presenter's bookkeeping alive, so a new one is never taken for it.
  const bool same = !surface.damage_of.owner_before(surface.presenter) && !surface.presenter.owner_before(surface.damage_of);
  if (!same) {
    surface.damage.forget();
    surface.damage_of = surface.presenter;
  }
  gfx::FrameView frame = surface.target->frame();
  // A canvas without pixels has nothing to compare; its presenter takes the frame as new.
  if (frame.pixels != nullptr) frame.damage = surface.damage.update(frame);
  surface.presenter->present(frame, x, y);
}

}  // namespace qn::notch
