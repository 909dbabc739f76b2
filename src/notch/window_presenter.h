#pragma once
// Finished frames go to the notch window: the render surface's presenter in the program.
#include "gfx/canvas.h"
#include "platform/window_system.h"

namespace qn::notch {

class NotchWindowPresenter final : public gfx::Presenter {
 public:
  // The window outlives the presenter (both belong to the overlay's state).
  explicit NotchWindowPresenter(platform::NotchWindow& window) : window_(window) {}
  void present(const gfx::FrameView& frame, int x, int y) override {
    window_.present({frame.pixels, frame.width, frame.height, frame.stride}, {x, y});
  }

 private:
  platform::NotchWindow& window_;
};

}  // namespace qn::notch
