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
}

}  // namespace qn::notch
