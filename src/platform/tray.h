#pragma once
// The notification-area icon and its menu. Clicks and chosen menu entries come back as events, taken
// on the overlay thread through a pollable descriptor, like the message windows.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn::platform {

// One image of the icon: width × height pixels, 4 bytes each in the order A, R, G, B (not
// premultiplied), rows top to bottom.
struct TrayPixmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> argb;
};

struct TrayIconSpec {
  std::string id;         // the program's name for the shell, e.g. "quartzNook"
  std::string tip;        // the tooltip (and title)
  std::string icon_name;  // a themed icon name; may be empty
  std::vector<TrayPixmap> pixmaps;  // the image when the theme has none; empty = no image
};

enum class TrayEventKind : uint8_t {
  Activate,        // primary click (left button) on the icon
  ContextMenu,     // the shell asks the program to show the menu itself (right button)
  Command,         // a menu entry was chosen; `command` holds its id
  ShellRestarted,  // a notification area appeared (late, or back after a restart): add the icon again
};

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Activate;
  uint32_t command = 0;
  bool operator==(const TrayEvent&) const = default;
};

struct TrayMenuEntry {
  enum class Kind : uint8_t { Item, Check, Separator };
  Kind kind = Kind::Item;
  uint32_t command = 0;  // reported by a Command event; unused for a separator
  std::string label;
  bool checked = false;  // Check entries only
  bool operator==(const TrayMenuEntry&) const = default;
};

// Every call belongs to one thread, the one that polls fd() (the overlay's).
class Tray {
 public:
  virtual ~Tray() = default;  // takes the icon away

  // Poll it for POLLIN next to the overlay's other inputs; readable while drain() has work. The
  // same descriptor for the icon's life.
  virtual int fd() const = 0;
  // Serves the shell's requests that have arrived and returns the events they made, oldest first.
  // Never blocks.
  virtual std::vector<TrayEvent> drain() = 0;

  // The menu offered with the icon. Shells that draw the menu themselves read the entries last set
  // here, so the caller sets them whenever what they show (the check mark) changes; setting equal
  // entries again costs nothing and tells the shell nothing.
  virtual void set_menu(std::vector<TrayMenuEntry> entries) = 0;
  // Shows the menu at the pointer now, after a ContextMenu event. False when this desktop has no way
  // for the program to do so (the shell draws the menu from set_menu itself).
  virtual bool show_menu() = 0;

  // Adds the icon again, after ShellRestarted or remove_icon. The shell may refuse; that is not
  // reported, the next ShellRestarted tries again.
  virtual void add_icon() = 0;
  virtual void remove_icon() = 0;

  // Whether a notification area is there to show the icon now. A tray made while there is none
  // keeps watching for one, and reports ShellRestarted when it comes up.
  virtual bool has_host() const = 0;
};

enum class TrayFailure : uint8_t {
  NoSessionBus,        // no desktop session to talk to
  NoNotificationArea,  // nothing on the desktop shows icons
  BusError,            // the session refused what the icon needs (its name, its objects)
};

// Creates the icon and adds it (where a notification area is there yet). The overlay's set-up takes
// one of these, so tests can hand it a fake.
using TrayFactory = std::function<std::expected<std::unique_ptr<Tray>, TrayFailure>(const TrayIconSpec&)>;


// The running desktop's notification-area icon, added at once, or as soon as a notification area
// comes up.
[[nodiscard]] std::expected<std::unique_ptr<Tray>, TrayFailure> make_tray(const TrayIconSpec& spec);

}  // namespace qn::platform
