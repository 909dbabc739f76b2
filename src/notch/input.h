#pragma once
// The notch window's input record. The window's events are only recorded here, by
// `notch_wnd_proc`, while the frame loop pumps them; the next tick takes what it needs. Both run
// on the overlay thread, so the record is never shared between threads; the borrow flag guards it
// against a re-entrant use from inside a modal loop, which then skips its recording rather than
// corrupting the record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "gfx/canvas.h"
#include "notch/geometry.h"
#include "platform/window_system.h"

namespace qn::notch {

// `device_event` values.
inline constexpr uint8_t DEVICE_REMOVAL = 0;
inline constexpr uint8_t DEVICE_ARRIVAL = 1;
inline constexpr uint8_t DEVICE_NONE = 2;

// One keyboard input: a pressed key (a platform::KeyCode, with whether Control was held as it went
// down) or a typed character (a Unicode scalar value).
struct KeyInput {
  uint16_t key = 0;
  bool control = false;
  bool operator==(const KeyInput&) const = default;
};
struct CharInput {
  uint32_t scalar = 0;
  bool operator==(const CharInput&) const = default;
};
using KeyboardInput = std::variant<KeyInput, CharInput>;

struct NotchInput {
  std::vector<std::filesystem::path> dropped_paths;  // in drop order; taken by the tick
  // Pressed keys and typed characters in one list, in the order they arrived, so that the tick
  // replays them as they were typed: text typed quickly before a Return is part of what it submits.
  // Taken by the tick.
  std::vector<KeyboardInput> keyboard;
  platform::ScreenPoint window_origin;               // the tick's: screen position of the window's corner
  Rect interactive_rect;                             // the tick's: window pixels that take pointer input
  uint32_t pressed = 0;                              // a left-button press happened; cleared by the tick
  std::optional<gfx::Point> press_pos;               // where, in window pixels
  uint32_t moved = 0;                                // the pointer moved while the button was held
  std::optional<gfx::Point> move_pos;                // the last such position
  uint32_t released = 0;                             // a left-button release happened
  std::optional<gfx::Point> release_pos;
  bool interactive = false;                          // the tick's: the window takes input in the rect
  bool button_held = false;                          // the left button is down since a press on the window
  uint8_t device_event = DEVICE_NONE;                // last USB notice; taken by the tick
};

// The record behind a single-owner borrow flag: free or in use, never both holders at once.
class NotchInputCell {
 public:
  class Borrow {
   public:
    Borrow() = default;
    Borrow(Borrow&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Borrow& operator=(Borrow&&) = delete;
    ~Borrow() {
      if (cell_ != nullptr) cell_->in_use_ = false;
    }
    explicit operator bool() const { return cell_ != nullptr; }
    NotchInput& operator*() const { return cell_->input_; }
    NotchInput* operator->() const { return &cell_->input_; }

   private:
    friend class NotchInputCell;
    explicit Borrow(NotchInputCell* cell) : cell_(cell) { cell_->in_use_ = true; }
    NotchInputCell* cell_ = nullptr;
  };

  NotchInputCell() = default;
  NotchInputCell(const NotchInputCell&) = delete;
  NotchInputCell& operator=(const NotchInputCell&) = delete;

  // The record, or an empty borrow when it is in use.
  Borrow try_borrow() { return in_use_ ? Borrow() : Borrow(this); }

 private:
  NotchInput input_;
  bool in_use_ = false;
};

// This thread's record, made with the initial values on first use; nullptr once the thread is
// ending and its record is gone.
NotchInputCell* thread_notch_input();

// Whether a typed character is kept: a Unicode scalar value (characters beyond the Basic
// Multilingual Plane included) that is not a control character (below 0x20, 0x7F..0x9F). Control
// keys such as Backspace, Return and Escape reach the tick as keys instead.
bool is_typed_character(uint32_t ch);

// Appends a character to `keyboard`; nothing when the record is in use.
void queue_char_input(NotchInputCell& cell, uint32_t ch);

enum class HitTest : uint8_t {
  Client,       // the notch takes the pointer here
  Transparent,  // the pointer goes to the window below
};

// Whether a screen point lands on the notch: only while `interactive`, inside `interactive_rect`
// (edges included) after taking `window_origin` off. Transparent when the record is in use.
HitTest notch_hit_test(NotchInputCell& cell, platform::ScreenPoint screen);

// The window pixels whose hit test is Client, as the window's input region: nullopt when none.
std::optional<platform::ScreenRect> input_region(const NotchInput& input);

// The window procedure: records one event. Pointer buttons and moves are recorded only where the
// hit test says Client (as the window system would deliver them to a window that tests each
// point), moves only while the button is held; a release elsewhere is not seen, and
// `button_held` stays set until the next release on the notch. Pointer leave and the wheel are
// not part of the record. Nothing is recorded while the record is in use.
void notch_wnd_proc(NotchInputCell& cell, const platform::WindowEvent& event);

// The tick's part of the record: the window's corner, the interactive rectangle and flag, and the
// window's input region made to match, so the window lets clicks through exactly where the hit
// test would. While the record is in use neither changes.
void publish_interactive_area(NotchInputCell& cell, platform::NotchWindow* window, platform::ScreenPoint origin,
                              const Rect& rect, bool interactive);

// What a tick takes out of the record, each leaving its initial value behind; an empty result
// when the record is in use.
uint8_t take_device_event(NotchInputCell& cell);
std::vector<std::filesystem::path> take_dropped_paths(NotchInputCell& cell);

// The notch window's top-left corner on a monitor: centred (the division truncating toward zero,
// a monitor narrower than 2 pixels counting as 1 wide) on the monitor's top edge.
platform::ScreenPoint notch_window_origin(const platform::ScreenRect& monitor);

// Gives the notch the keyboard for the chat input: once per focus, makes the window activatable
// and takes the focus; `chat_focused` is set from then on.
void focus_overlay(bool& chat_focused, platform::NotchWindow& window);

}  // namespace qn::notch
