#pragma once
// The screen on X11: XGetImage of the root window over the primary monitor's rectangle as XRandR
// reports it (the whole root window when it reports no monitor). Each capture opens a connection
// of its own and closes it again: captures are rare, and a connection held between them would be
// one more thing to lose when the display restarts.
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_capture.h"

namespace qn::platform {

struct X11ScreenCaptureOptions {
  std::optional<std::string> display_name;  // nullopt: $DISPLAY
};

[[nodiscard]] std::shared_ptr<ScreenCapture> make_x11_screen_capture(X11ScreenCaptureOptions options = {});

namespace linux_impl {

// How one channel sits in a pixel value: its mask taken down to 8 bits.
struct ChannelMask {
  unsigned long mask = 0;
  int shift = 0;  // right shift that brings the channel's top bit to bit 7 (negative: a left shift)
  int bits = 0;
};
ChannelMask channel_mask(unsigned long mask);
// The channel's value scaled to 0..255.
uint32_t channel_value(unsigned long pixel, const ChannelMask& c);

}  // namespace linux_impl
}  // namespace qn::platform
