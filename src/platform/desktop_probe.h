#pragma once
// What the visibility worker asks of the desktop: who owns the screen, which window is in front,
// where it is and which program runs it, and what lies under a few points near the notch. Every
// query may fail; a failure is an empty answer and the caller degrades to "show the notch".
//
// One probe is used by one thread at a time (the visibility worker); it may hold its own
// connection to the display. A probe may remember its answers between passes: begin_pass() takes
// in what the desktop reported since the last pass, and the answers until the next one may come
// from what it remembers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen.h"

namespace qn::platform {

// Whether the user is busy with something that owns the whole screen.
enum class NotificationState : uint8_t {
  Accepting,       // nothing owns the screen
  Busy,            // a full-screen application is in front
  FullScreenGame,  // a full-screen game (exclusive 3D mode)
  Presentation,    // presentation mode is on
};

// The kind of the element under a point, as far as the probe can tell.
enum class ElementKind : uint8_t {
  TabItem,
  Button,
  Edit,
  Hyperlink,
  Image,
  ListItem,
  MenuItem,
  Text,
  Custom,
  Other,
};

// The element under a point; each part is empty when it could not be read.
struct ScreenElement {
  std::optional<uint32_t> process_id;
  std::optional<ElementKind> kind;
  std::optional<ScreenRect> bounds;
};

class DesktopProbe {
 public:
  virtual ~DesktopProbe() = default;

  // Called at the start of every pass, before the queries; never waits.
  virtual void begin_pass() = 0;
  // Empty when the state cannot be read.
  virtual std::optional<NotificationState> notification_state() = 0;
  // The window that has the keyboard focus in front of the user; 0 when there is none.
  virtual WindowId foreground_window() = 0;
  // The window's class name; the desktop is "Progman" and a dock or panel "Shell_TrayWnd", so the
  // caller can tell them from application windows.
  virtual std::optional<std::string> window_class(WindowId window) = 0;
  // The window's outer rectangle (with its frame) in screen pixels.
  virtual std::optional<ScreenRect> window_rect(WindowId window) = 0;
  // Whether the window manager says the window is maximised in both directions and not full
  // screen. Such a window covers a monitor that has no panel, yet it does not own the screen.
  // False when the desktop cannot tell.
  virtual bool maximized_not_full_screen(WindowId window) = 0;
  // The id of the process that owns the window; 0 when it cannot be told.
  virtual uint32_t window_process_id(WindowId window) = 0;
  // The file name of the process's executable, without folder. Web browsers are named by their
  // image names ("firefox.exe", "chrome.exe", ...), so one list serves every platform. Empty
  // when the process cannot be inspected.
  virtual std::optional<std::string> process_image_name(uint32_t process_id) = 0;
  // Whether element_at can answer at all.
  virtual bool can_probe_elements() = 0;
  // The element under a screen point; empty on failure.
  virtual std::optional<ScreenElement> element_at(ScreenPoint point) = 0;
  // This program's own process id.
  virtual uint32_t own_process_id() = 0;
};


// The running desktop's probe, on a connection of its own to the display (nullopt: the default
// one), opened on first use so that it belongs to the thread that queries it.
[[nodiscard]] std::unique_ptr<DesktopProbe> make_desktop_probe(std::optional<std::string> display_name = std::nullopt);

}  // namespace qn::platform
