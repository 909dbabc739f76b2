#include "notch/dispatch.h"

#include <algorithm>
#include <utility>

#include "notch/state.h"

namespace qn::notch {

std::optional<size_t> first_shelf_page(std::span<const app::PageKind> pages) {
  const auto it = std::find(pages.begin(), pages.end(), app::PageKind::Shelf);
  if (it == pages.end()) return std::nullopt;
  return static_cast<size_t>(it - pages.begin());
}

void stage_dropped_files(NotchState& s, const app::AppConfig& c, NotchInputCell& input,
                         std::span<const app::PageKind> pages) {
  const auto paths = take_dropped_paths(input);
  if (paths.empty() || !c.localsend_enabled) return;
  s.shelf->shelf_stage_files(paths);
  if (auto shelf = first_shelf_page(pages)) s.page = *shelf;
  s.expanded = true;
}

void dispatch_input(NotchState& s, const app::AppConfig&, NotchInputCell& input, const InputContext& ctx,
                    const PageTable&) {
  // TODO(input): the wheel paging and chat scrolling, the page arrows and dots, the presses on
  // the pages through the page table, the volume slider, the shelf drag-out, swipe paging and the
  // chat keyboard. What is here is the part the tick's own rules depend on: the record is emptied
  // every tick, a click counts only once the panel is half open, and a press ends with the button.
  auto in = input.try_borrow();
  if (!in) return;
  const bool pressed = std::exchange(in->pressed, 0) != 0;
  const std::optional<gfx::Point> press_pos = std::exchange(in->press_pos, std::nullopt);
  in->moved = 0;
  in->move_pos.reset();
  const bool released = std::exchange(in->released, 0) != 0;
  in->release_pos.reset();
  in->keys.clear();
  in->chars.clear();

  // No page control takes a click yet, so every click that counts is the start of a swipe.
  if (pressed && press_pos && ctx.expand_value >= PRESS_MIN_EXPAND) {
    s.swipe_pressed = 1;
    s.swipe_start = *press_pos;
  }
  auto end_press = [&] {
    s.volume_dragging = false;
    s.shelf_page.drag_candidate = {};
    s.swipe_pressed = 0;
  };
  if (released) {
    end_press();
  } else if (ctx.button_down == false) {
    // Released outside the window, where no release is recorded: the press ends all the same, so
    // neither the slider nor a drag-out can go on with the button up.
    end_press();
    in->button_held = false;
  }
}

}  // namespace qn::notch
