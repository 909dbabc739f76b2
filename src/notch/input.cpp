/*
 * Keeps the record between window events and the tick. Every function given the cell goes through
 * try_borrow and falls back to doing nothing, or to an empty result, when it is taken. The origin,
 * rectangle and flag stored by publish_interactive_area are what inside later tests, both for the
 * hit test and for pointer events, so the pointer finds nothing to hit before the first publish.
 */
#include "notch/input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "base/numeric.h"

namespace qn::notch {
namespace {

// The record lives as long as the thread. Its holder tells, through a flag that outlives it,
// whether it has been destroyed already while the thread ends.
enum class RecordState : uint8_t { Unborn, Alive, Gone };
thread_local RecordState record_state = RecordState::Unborn;

struct RecordHolder {
  NotchInputCell cell;
  ~RecordHolder() { record_state = RecordState::Gone; }
};

gfx::Point window_point(platform::ScreenPoint p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

bool inside(const NotchInput& in, platform::ScreenPoint screen) {
  if (!in.interactive) return false;
  // The subtraction is done in 64 bits, so far-apart screen coordinates cannot overflow before the
  // conversion to float.
  const float x = static_cast<float>(int64_t{screen.x} - in.window_origin.x);
  const float y = static_cast<float>(int64_t{screen.y} - in.window_origin.y);
  return in.interactive_rect.contains(x, y);
}

// The whole pixels from `lo` to `hi`, both included, within [0, limit): first and count.
std::optional<std::pair<int32_t, int32_t>> pixel_span(float lo, float hi, int32_t limit) {
  if (std::isnan(lo) || std::isnan(hi)) return std::nullopt;
  // Rounds inward, since only whole pixel coordinates within the edges pass the hit test: 10.2 to
  // 20.7 gives first 11, last 20 and a count of 10. Saturation keeps huge or infinite edges within
  // range before they are cut to the window.
  const int32_t first = std::max(saturate_cast<int32_t>(std::ceil(static_cast<double>(lo))), 0);
  const int32_t last = std::min(saturate_cast<int32_t>(std::floor(static_cast<double>(hi))), limit - 1);
  if (last < first) return std::nullopt;
  return std::pair{first, last - first + 1};
}

}  // namespace

NotchInputCell* thread_notch_input() {
  // Must come before the holder's declaration: once the holder is destroyed, reaching it again
  // would be undefined behaviour. The flag has no destructor, so it can still be read then.
  if (record_state == RecordState::Gone) return nullptr;
  thread_local RecordHolder holder;
  record_state = RecordState::Alive;
  return &holder.cell;
}

bool is_typed_character(uint32_t ch) {
  const bool scalar = ch < 0x110000 && !(ch >= 0xD800 && ch <= 0xDFFF);
  return scalar && ch >= 0x20 && !(ch >= 0x7F && ch <= 0x9F);
}

void queue_char_input(NotchInputCell& cell, uint32_t ch) {
  if (auto in = cell.try_borrow()) in->keyboard.emplace_back(CharInput{ch});
}

HitTest notch_hit_test(NotchInputCell& cell, platform::ScreenPoint screen) {
  auto in = cell.try_borrow();
  return in && inside(*in, screen) ? HitTest::Client : HitTest::Transparent;
}

std::optional<platform::ScreenRect> input_region(const NotchInput& input) {
  if (!input.interactive) return std::nullopt;
  const Rect& r = input.interactive_rect;
  auto xs = pixel_span(r.left, r.right, platform::NOTCH_WINDOW_WIDTH);
  auto ys = pixel_span(r.top, r.bottom, platform::NOTCH_WINDOW_HEIGHT);
  if (!xs || !ys) return std::nullopt;
  // First plus count makes right and bottom exclusive: first 11 with a count of 10 ends at 21.
  return platform::ScreenRect{xs->first, ys->first, xs->first + xs->second, ys->first + ys->second};
}

void notch_wnd_proc(NotchInputCell& cell, const platform::WindowEvent& event) {
  std::visit(
      [&cell](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, platform::PointerButton>) {
          auto in = cell.try_borrow();
          // The screen position decides whether the event counts, and the window position is what
          // gets stored.
          if (!in || !inside(*in, e.screen_pos)) return;
          if (e.pressed) {
            // A mark rather than a counter: two presses between ticks leave one, with the later
            // position.
            in->pressed = 1;
            in->press_pos = window_point(e.window_pos);
            in->button_held = true;
          } else {
            // The press mark is left alone, so a click that begins and ends between two ticks is
            // still seen as both.
            in->released = 1;
            in->release_pos = window_point(e.window_pos);
            in->button_held = false;
          }
        } else if constexpr (std::is_same_v<E, platform::PointerMotion>) {
          auto in = cell.try_borrow();
          if (!in || !in->button_held || !inside(*in, e.screen_pos)) return;
          in->moved = 1;
          in->move_pos = window_point(e.window_pos);
        } else if constexpr (std::is_same_v<E, platform::KeyPressed>) {
          if (auto in = cell.try_borrow()) in->keyboard.emplace_back(KeyInput{e.key, e.control});
        } else if constexpr (std::is_same_v<E, platform::CharTyped>) {
          // queue_char_input stores whatever it is given, so the filter has to be applied before
          // it.
          if (is_typed_character(e.scalar)) queue_char_input(cell, e.scalar);
        } else if constexpr (std::is_same_v<E, platform::DeviceChanged>) {
          // Only the latest notice is kept: an arrival followed by a removal before the next tick
          // reads as a removal.
          if (auto in = cell.try_borrow()) in->device_event = e.arrival ? DEVICE_ARRIVAL : DEVICE_REMOVAL;
        } else if constexpr (std::is_same_v<E, platform::FilesDropped>) {
          // Missing and empty names are dropped before the record is borrowed. The rest is
          // appended, so several drops between two ticks add up in order.
          std::vector<std::filesystem::path> paths;
          for (const auto& name : e.names) {
            if (name && !name->empty()) paths.push_back(*name);
          }
          if (paths.empty()) return;
          if (auto in = cell.try_borrow()) {
            in->dropped_paths.insert(in->dropped_paths.end(), std::make_move_iterator(paths.begin()),
                                     std::make_move_iterator(paths.end()));
          }
        }
        // PointerLeft, WheelTurned: not part of the record.
      },
      event);
}

void publish_interactive_area(NotchInputCell& cell, platform::NotchWindow* window, platform::ScreenPoint origin,
                              const Rect& rect, bool interactive) {
  auto in = cell.try_borrow();
  if (!in) return;  // the record and the region keep last tick's values together
  in->window_origin = origin;
  in->interactive_rect = rect;
  in->interactive = interactive;
  // The region is computed from the record just written, so both describe the same area. The
  // borrow is still held during the call, so an event delivered from within it would be skipped.
  if (window != nullptr) window->set_input_region(input_region(*in));
}

uint8_t take_device_event(NotchInputCell& cell) {
  auto in = cell.try_borrow();
  return in ? std::exchange(in->device_event, DEVICE_NONE) : DEVICE_NONE;
}

std::vector<std::filesystem::path> take_dropped_paths(NotchInputCell& cell) {
  auto in = cell.try_borrow();
  return in ? std::exchange(in->dropped_paths, {}) : std::vector<std::filesystem::path>{};
}

platform::ScreenPoint notch_window_origin(const platform::ScreenRect& monitor) {
  // 64-bit arithmetic keeps extreme monitor edges from overflowing; the result is clamped back at
  // the end. For a window 600 wide, a monitor from 1920 to 3840 would give 1920 + (1920 - 600) / 2
  // = 2580.
  int64_t w = int64_t{monitor.right} - monitor.left;
  if (w < 2) w = 1;
  // Integer division truncates toward zero, also for the negative result of a narrow monitor.
  const int64_t x = monitor.left + (w - platform::NOTCH_WINDOW_WIDTH) / 2;
  return {static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)), monitor.top};
}

void focus_overlay(bool& chat_focused, platform::NotchWindow& window) {
  // The flag is set before the window is touched, so a nested call returns here at once. The
  // window is made activatable first because it is then asked to take the focus.
  if (chat_focused) return;
  chat_focused = true;
  window.set_activatable(true);
  window.take_focus();
}

}  // namespace qn::notch
