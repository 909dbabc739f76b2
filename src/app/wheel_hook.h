#pragma once
// The mouse wheel over the open notch pages and scrolls it without the notch ever taking the focus.
// The overlay publishes the notch's screen rectangle and whether capture is on; every wheel event
// inside that rectangle while capture is on is added to a sum (and kept from the windows below);
// the overlay takes the sums once per tick. On X the wheel reaches us as button events of the notch
// window itself, which the overlay's pump hands to wheel_hook_capture, so no hook thread exists.
// What X does not allow: a capture of every wheel event of the desktop. The wheel is taken only where
// the notch window receives the pointer, its input region, which is the open panel (the collapsed
// notch takes no pointer input, so there the wheel reaches the window below, as it should).
#include <atomic>
#include <cstdint>

namespace qn::app {

// All four edges inclusive, screen pixels.
struct WheelHookRect {
  std::atomic<int32_t> left{0}, right{0}, top{0}, bottom{0};
};

inline WheelHookRect WHEEL_HOOK_RECT;
inline std::atomic<bool> WHEEL_HOOK_ENABLED{false};
// Sums of the captured deltas (120 per notch), taken by the overlay with an exchange.
inline std::atomic<int32_t> WHEEL_DELTA_V{0};
inline std::atomic<int32_t> WHEEL_DELTA_H{0};

// The capture rule for one wheel event at a screen point: true when it was added to the sums
// (capture on and the point inside the rectangle), false when it belongs to whatever lies below.
bool wheel_hook_capture(int32_t x, int32_t y, int32_t vertical, int32_t horizontal);

// The overlay's side: the rectangle edges first, then the enable flag.
void publish_wheel_hook(int32_t left, int32_t top, int32_t right, int32_t bottom, bool enabled);
// Capture off and the rectangle emptied: while the notch is hidden and at tear-down.
void clear_wheel_hook();

struct WheelSums {
  int32_t vertical = 0;
  int32_t horizontal = 0;
};
WheelSums take_wheel_sums();

}  // namespace qn::app
