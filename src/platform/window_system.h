#pragma once
// The windowing facility of the overlay: the notch window (a fixed-size, per-pixel-alpha popup at
// the top of the primary monitor that never takes the focus by itself), the pointer and keyboard
// state the tick reads, and the one wait of the overlay thread for input.
//
// Everything here belongs to one thread, the overlay's: the window system, its windows and the
// events it hands out are never touched from another thread. The window system outlives the
// windows it made.
//
// What the window does with pointer input is the caller's rule: the window takes pointer input
// only inside the input region last set (everywhere else clicks, moves and the wheel reach the
// window below it), and the events it reports carry both window and screen positions, so the
// caller can judge each one against its own record.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/screen.h"

namespace qn::platform {

// The size of the notch window, fixed for its whole life and not scaled for the display's DPI.
inline constexpr int32_t NOTCH_WINDOW_WIDTH = 560;
inline constexpr int32_t NOTCH_WINDOW_HEIGHT = 264;

// Key codes of the keys the overlay tells apart, numbered as the virtual-key codes the design
// was written for, so the caller's tables read the same on every platform. Letters are their
// upper-case ASCII codes ('A' 0x41 ... 'Z' 0x5A) and digits their ASCII codes ('0' ... '9'),
// whatever the keyboard layout calls them.
enum KeyCode : uint16_t {
  KEY_BACKSPACE = 0x08,
  KEY_TAB = 0x09,
  KEY_RETURN = 0x0D,
  KEY_ESCAPE = 0x1B,
  KEY_SPACE = 0x20,
};

// ---------------------------------------------------------------------------------------------
// Events, in the order the user made them.

// The left button went down (pressed) or up over the window. Other buttons are not reported;
// wheel buttons are WheelTurned.
struct PointerButton {
  bool pressed = true;
  ScreenPoint window_pos;  // window pixels
  ScreenPoint screen_pos;  // screen pixels
  bool operator==(const PointerButton&) const = default;
};

// The pointer moved over the window (or, while a button pressed on it is held, anywhere).
struct PointerMotion {
  ScreenPoint window_pos;
  ScreenPoint screen_pos;
  bool operator==(const PointerMotion&) const = default;
};

// The pointer left the window.
struct PointerLeft {
  bool operator==(const PointerLeft&) const = default;
};

// One wheel step over the window, in the units of a standard wheel: 120 per notch. Vertical is
// positive away from the user, horizontal positive to the right.
struct WheelTurned {
  int32_t vertical = 0;
  int32_t horizontal = 0;
  ScreenPoint screen_pos;
  bool operator==(const WheelTurned&) const = default;
};

// A key went down while the window had the keyboard. Only keys with a KeyCode are reported.
// `control`: Control was held as this key went down (as the key event itself tells it, so a quick
// chord whose Control is up again before anyone looks still counts).
struct KeyPressed {
  uint16_t key = 0;
  bool control = false;
  bool operator==(const KeyPressed&) const = default;
};

// One typed character, a Unicode scalar value, in typing order after the key that made it.
// Control characters come too (Backspace types 0x08); what to keep is the caller's rule.
struct CharTyped {
  uint32_t scalar = 0;
  bool operator==(const CharTyped&) const = default;
};

// A USB device was plugged in (arrival) or removed.
struct DeviceChanged {
  bool arrival = true;
  bool operator==(const DeviceChanged&) const = default;
};

// Files dropped on the window (platform/drag_drop.h), in drop order; an entry whose name could not
// be read is empty.
struct FilesDropped {
  std::vector<std::optional<std::filesystem::path>> names;
  bool operator==(const FilesDropped&) const = default;
};

using WindowEvent =
    std::variant<PointerButton, PointerMotion, PointerLeft, WheelTurned, KeyPressed, CharTyped, DeviceChanged, FilesDropped>;

// ---------------------------------------------------------------------------------------------

// A finished frame: premultiplied 0xAARRGGBB pixels, rows top to bottom, `stride_pixels` pixels
// from one row to the next.
struct PixelFrame {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride_pixels = 0;
  // Where the frame may differ from the frame presented before it in the same window: outside
  // these rectangles (in window pixels) its pixels are that frame's. Absent: anywhere.
  std::optional<std::span<const ScreenRect>> damage;
};

class NotchWindow {
 public:
  virtual ~NotchWindow() = default;  // destroys the window

  // The window as the desktop knows it (for the visibility worker's probe).
  virtual WindowId id() const = 0;

  // Shows the window without giving it the focus, at the top of the stacking order; hides it.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Puts the window on top of all others again; cheap enough to call every few seconds.
  virtual void raise_to_top() = 0;

  // Whether the window may take the keyboard at all. Off from creation.
  virtual void set_activatable(bool activatable) = 0;
  // Gives the window the keyboard focus now (after set_activatable(true)); key and character
  // events follow. A refusal is not reported.
  virtual void take_focus() = 0;

  // The part of the window that takes pointer input; nullopt: none, every click passes through.
  // Setting the region it already has costs nothing. Where the window shows no pixels at all (on
  // X without a compositing manager the window is cut to its drawn pixels) input passes through
  // as well.
  virtual void set_input_region(std::optional<ScreenRect> region) = 0;

  // Puts a finished frame of the window's size into the window and moves the window's top-left
  // corner to `origin` when it is elsewhere. Only the frame's damage is copied and sent. The window
  // keeps showing the frame until the next one. A frame of another size is ignored. Never fails as
  // far as the caller is concerned.
  virtual void present(const PixelFrame& frame, ScreenPoint origin) = 0;
};

enum class WindowFailure : uint8_t {
  NoDisplay,       // no display to connect to
  NoAlphaVisual,   // the display has no 32-bit visual for per-pixel alpha
  CreateFailed,    // the display refused the window
};
const char* to_string(WindowFailure failure);

// The left button and Control as they are now, and where the pointer is.
struct PointerState {
  ScreenPoint position;  // screen pixels
  // Held now; also down once for a press since the read before that this read finds released, so
  // that a click quicker than the reads is still seen.
  bool left_button = false;
  bool control = false;
  bool operator==(const PointerState&) const = default;
};

// One descriptor the overlay waits on next to the window's own input (the tray, the named
// windows); wait_for_input sets `ready` when it can be read.
struct WaitSource {
  int fd = -1;
  bool ready = false;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The primary monitor's full rectangle; else the first monitor's; else the whole screen.
  virtual ScreenRect primary_monitor() = 0;

  // Creates the notch window, NOTCH_WINDOW_WIDTH x NOTCH_WINDOW_HEIGHT, with its top-left corner at
  // `origin`, hidden, transparent, taking no pointer input and not activatable. One at a time.
  [[nodiscard]] virtual std::expected<std::unique_ptr<NotchWindow>, WindowFailure> create_notch_window(
      ScreenPoint origin) = 0;

  // Where the pointer is and which of the left button and Control are down (a left press since the
  // read before counts once, see PointerState); nullopt when the pointer cannot be read.
  virtual std::optional<PointerState> pointer() = 0;
  // Whether Caps Lock is on (its toggle state, as the keyboard's light shows it), as of the last
  // pump.
  virtual bool caps_lock_on() = 0;

  // The events that have arrived since the last call, oldest first. Never blocks. After a
  // wait_for_input, only the sources it found ready are read (events a round trip has brought in
  // already always come out); without a wait in between, every source is read. A window of
  // another program mapped or raised over the notch window since the last call is answered here
  // and then: the notch window goes back on top (once per call, however many came).
  virtual std::vector<WindowEvent> pump() = 0;
  // Waits until window input (or a device notice) arrives, one of `extra` can be read, or
  // `timeout` has passed, whichever comes first; sets `ready` on the extra sources that can be
  // read. True when anything is ready. Input already received but not yet pumped counts as ready.
  virtual bool wait_for_input(std::chrono::milliseconds timeout, std::span<WaitSource> extra) = 0;
};

// USB device arrival and removal as a pollable source, drained by the window system's pump.
class DeviceMonitor {
 public:
  virtual ~DeviceMonitor() = default;
  // The same descriptor for the monitor's life.
  virtual int fd() const = 0;
  // The notices received since the last call, oldest first. Never blocks.
  virtual std::vector<DeviceChanged> drain() = 0;
};

// A monitor as the display reports it.
struct MonitorInfo {
  ScreenRect rect;
  bool primary = false;
};
// The monitor the notch sits on: the primary one's rectangle, else the first one's, else
// `screen` (the whole screen) when there is none.
ScreenRect choose_monitor(std::span<const MonitorInfo> monitors, ScreenRect screen);

// The drawn pixels of a frame (alpha above 0) as rectangles, for a window shape: the runs of each
// row, with consecutive rows of the same runs merged into one band; bands top to bottom, runs left
// to right within a band (the "YX-banded" order). Returns a 64-bit key of the result: equal frames
// give equal keys, and a changed drawn area changes the key with high probability.
uint64_t drawn_spans(const PixelFrame& frame, std::vector<ScreenRect>& out);

// The drawn spans of the frames one window shows, kept row by row: a frame is looked at only in
// the rows of its damage, and the spans are rebuilt only when the runs of one of those rows
// changed (a frame that only recolours its drawn pixels rebuilds nothing). The spans are always
// the ones drawn_spans gives for the whole frame.
class DrawnShape {
 public:
  // Takes the window's next frame, the whole of it when it carries no damage or is the first since
  // forget(). True when the spans changed (the first frame's always count as changed).
  bool update(const PixelFrame& frame);
  const std::vector<ScreenRect>& spans() const { return spans_; }
  // The next frame is looked at whole (the frames in between were not seen).
  void forget() { known_ = false; }

 private:
  bool known_ = false;
  int32_t width_ = 0;
  std::vector<std::vector<ScreenRect>> rows_;  // the runs of each row
  std::vector<ScreenRect> spans_;
  std::vector<ScreenRect> scratch_;
  std::vector<std::pair<int32_t, int32_t>> ranges_;
};


// The running desktop's window system on the default display, with the system's device notices.
// Fails when there is no display.
[[nodiscard]] std::expected<std::unique_ptr<WindowSystem>, WindowFailure> make_window_system();

}  // namespace qn::platform
