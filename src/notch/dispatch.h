#pragma once
// The input step of the tick: what the user did on the notch since the last tick, turned into
// actions on the pages.
#include <optional>
#include <span>

#include "app/config.h"
#include "app/wheel_hook.h"
#include "base/clock.h"
#include "notch/input.h"
#include "notch/page.h"

namespace qn::notch {

struct NotchState;

// What the input step of the tick is given.
struct InputContext {
  std::span<const app::PageKind> pages;
  std::optional<size_t> current_page;  // index of the current page kind; none when out of range
  bool open = false;                   // the panel is more than 18 % open
  float expand_value = 0;              // the expand spring before this tick's step
  app::WheelSums wheel;
  std::optional<bool> button_down;  // the left button now; none when the pointer could not be read
  Instant now{};
};

// A press counts only once the panel is at least this far open (before this tick's step).
inline constexpr float PRESS_MIN_EXPAND = 0.5f;

// Turns the input recorded since the last tick into actions. Clicks count only once the panel is
// at least half open. A button found up with no release recorded (released outside the window)
// ends the press as a release would, without judging a swipe.
void dispatch_input(NotchState& state, const app::AppConfig& config, NotchInputCell& input,
                    const InputContext& context, const PageTable& table);

// Files dropped on the notch go to the shelf and open the notch on the shelf page, only while the
// shelf is enabled; otherwise they are discarded.
void stage_dropped_files(NotchState& state, const app::AppConfig& config, NotchInputCell& input,
                         std::span<const app::PageKind> pages);

// The index of the first shelf page, if there is one.
std::optional<size_t> first_shelf_page(std::span<const app::PageKind> pages);

}  // namespace qn::notch
