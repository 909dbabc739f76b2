#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/window_system.h"

namespace qn::platform {

// Linux: a udev monitor of USB devices (subsystem "usb", device type "usb_device"); added counts
// as arrival, removed as removal, other actions (bind, change) are not reported. nullptr when udev
// cannot be reached.
std::unique_ptr<DeviceMonitor> make_udev_device_monitor();

struct X11Options {
  std::optional<std::string> display_name;  // nullopt: $DISPLAY
  // The device notices to deliver; the udev monitor when left empty, none when that fails.
  std::unique_ptr<DeviceMonitor> devices;
  bool use_udev = true;  // false: no device notices unless `devices` is given
  bool shared_memory = true;  // false: frames always travel as plain requests
};

// Linux on X11 (Xlib): an override-redirect window with a 32-bit ARGB visual, its input region an
// XShape input shape; frames through a shared-memory image where the server allows it. Without a
// compositing manager an ARGB window would show its transparent pixels black, so then the
// window's bounding shape is cut to the drawn pixels (alpha above 0) as well; the window follows
// a compositing manager coming and going. Monitors from XRandR. Fails when there is no display.
[[nodiscard]] std::expected<std::unique_ptr<WindowSystem>, WindowFailure> make_x11_window_system(
    X11Options options = {});

}  // namespace qn::platform
