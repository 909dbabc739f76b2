/*
 * Adds up wheel movement inside a published rectangle until it is taken. The functions share only
 * atomics and need no lock.
 */
#include "app/wheel_hook.h"

namespace qn::app {

bool wheel_hook_capture(int32_t x, int32_t y, int32_t vertical, int32_t horizontal) {
  if (!WHEEL_HOOK_ENABLED.load()) return false;
  // All four edges count as inside.
  if (x < WHEEL_HOOK_RECT.left.load() || x > WHEEL_HOOK_RECT.right.load() || y < WHEEL_HOOK_RECT.top.load() ||
      y > WHEEL_HOOK_RECT.bottom.load())
    return false;
  if (vertical != 0) WHEEL_DELTA_V.fetch_add(vertical);
  if (horizontal != 0) WHEEL_DELTA_H.fetch_add(horizontal);
  return true;
}

void publish_wheel_hook(int32_t left, int32_t top, int32_t right, int32_t bottom, bool enabled) {
  WHEEL_HOOK_RECT.left.store(left);
  WHEEL_HOOK_RECT.top.store(top);
  WHEEL_HOOK_RECT.right.store(right);
  WHEEL_HOOK_RECT.bottom.store(bottom);
  // Stored last, so a capture that sees the hook switched on also sees its new rectangle.
  WHEEL_HOOK_ENABLED.store(enabled);
}

void clear_wheel_hook() { publish_wheel_hook(0, 0, 0, 0, false); }

// exchange reads and zeroes in one step, so movement added meanwhile is kept for the next call.
WheelSums take_wheel_sums() { return {WHEEL_DELTA_V.exchange(0), WHEEL_DELTA_H.exchange(0)}; }

}  // namespace qn::app
