#pragma once
// The input step of the tick: what the user did on the notch since the last tick, turned into
// actions. Paging by wheel, arrows, dots and swipe is decided here; a press on a page's own
// controls, the wheel a page can use and the keyboard go to the pages through the state's page
// table (Page::press, Page::wheel, Page::keyboard). Every control is a rectangle a painter left while
// drawing the last frame; nothing here computes a layout.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config.h"
#include "app/wheel_hook.h"
#include "base/clock.h"
#include "media/volume.h"
#include "notch/input.h"
#include "notch/page.h"
#include "platform/clipboard.h"

namespace qn::notch {

struct NotchState;

// Starts dragging a shelf file out of the notch into the desktop's drag-and-drop; it returns when
// the drop is over. Empty where the desktop has none (platform/drag_drop.h): a file pressed and
// moved on the shelf page then only ends its press.
using StartDragOut = std::function<void(const std::filesystem::path&)>;
inline const StartDragOut NO_DRAG_OUT{};

// Where no clipboard is handed in: no text can be put there and every read is answered at once
// with Unavailable.
platform::Clipboard& no_clipboard();

// What the tick measured for its input step.
struct InputContext {
  std::span<const app::PageKind> pages;
  std::optional<size_t> current_page;  // index of the current page kind; none when out of range
  bool open = false;                   // the panel is more than 18 % open
  float expand_value = 0;              // the expand spring before this tick's step
  app::WheelSums wheel;
  std::optional<bool> button_down;  // the left button now; none when the pointer could not be read
  Instant now{};
};

// What the input acts on outside the state.
struct InputEnv {
  NotchInputCell& input;
  media::VolumeEndpoint& volume;
  platform::Clipboard& clipboard;
  const StartDragOut& drag_out;
};

// A press counts only once the panel is at least this far open (before this tick's step).
inline constexpr float PRESS_MIN_EXPAND = 0.5f;
// A swipe pages when the button comes up more than this far (window pixels) left or right of where
// it went down.
inline constexpr float SWIPE_MIN_TRAVEL = 32;
// A pressed shelf file starts its drag out once the pointer is this far (or farther) away.
inline constexpr float DRAG_OUT_MIN_TRAVEL = 6;
// The slider unmutes the device only above this level, so dragging it to the far left keeps the
// mute as it was.
inline constexpr float VOLUME_UNMUTE_ABOVE = 0.005f;

// Turns the input recorded since the last tick into actions, in this order: the wheel (while the
// panel is open), the press (once it is at least half open), the pointer moved with the button
// held, the release, the keyboard. A button found up with no release recorded (released outside the
// window) ends the press without a swipe judgement, and then moves neither the slider nor start a
// drag out. The keyboard goes to every page of the table, on the page that is current after the
// presses (Page::keyboard).
void dispatch_input(NotchState& state, const app::AppConfig& config, const InputContext& context, InputEnv& env);

// Files dropped on the notch go to the shelf and open the notch on the shelf page, only while the
// shelf is enabled; otherwise they are discarded.
void stage_dropped_files(NotchState& state, const app::AppConfig& config, NotchInputCell& input,
                         std::span<const app::PageKind> pages);

// The index of the first shelf page, if there is one.
std::optional<size_t> first_shelf_page(std::span<const app::PageKind> pages);

// --- For the pages' press handlers.

// The media page's volume slider: the level from x across the slider the media page last drew (clamped to 0..1)
// is shown at once with the mute cleared, and set on the device, unmuting it only above
// VOLUME_UNMUTE_ABOVE. A device out of reach keeps its level; the next poll shows it again.
void set_volume_from_x(NotchState& state, float x, media::VolumeEndpoint& volume);
// A press on the slider: it follows the pointer from now until the button comes up.
void start_volume_drag(NotchState& state, float x, media::VolumeEndpoint& volume);
// The media page's speaker: flips the device's mute and shows the device's volume as it is then.
void toggle_master_mute(NotchState& state, media::VolumeEndpoint& volume);

// A received text on the shelf page: onto the clipboard, and only when that worked the popup that
// says so. True when it worked.
bool copy_shelf_text(NotchState& state, platform::Clipboard& clipboard, std::string_view text, Instant now);

}  // namespace qn::notch
