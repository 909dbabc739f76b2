#pragma once
// Finished frames go to the notch window: the render surface's presenter in the program.
#include <vector>

#include "gfx/canvas.h"
#include "platform/window_system.h"

namespace qn::notch {

class NotchWindowPresenter final : public gfx::Presenter {
 public:
  // The window outlives the presenter (both belong to the overlay's state).
  explicit NotchWindowPresenter(platform::NotchWindow& window) : window_(window) {}
  void present(const gfx::FrameView& frame, int x, int y) override {
    platform::PixelFrame pixels{frame.pixels, frame.width, frame.height, frame.stride};
    if (frame.damage) {
      damage_.clear();
      for (const gfx::PixelRect& r : *frame.damage) damage_.push_back({r.left, r.top, r.right, r.bottom});
      pixels.damage = damage_;
    }
    window_.present(pixels, {x, y});
  }

 private:
  platform::NotchWindow& window_;
  std::vector<platform::ScreenRect> damage_;
};

}  // namespace qn::notch
