// USB device arrival and removal from udev: a monitor of the events udevd sends after it has
// set a device up (or torn it down), filtered to whole USB devices so that one plug is one notice
// and not one per interface.
#include "platform/linux/device_monitor.h"
#include "platform/linux/window_system.h"

#include <libudev.h>

namespace qn::platform {
namespace linux_impl {

std::optional<DeviceChanged> device_change_for_action(std::string_view action) {
  if (action == "add") return DeviceChanged{true};
  if (action == "remove") return DeviceChanged{false};
  return std::nullopt;
}

}  // namespace linux_impl

namespace {

class UdevDeviceMonitor final : public DeviceMonitor {
 public:
  UdevDeviceMonitor(udev* u, udev_monitor* m) : udev_(u), monitor_(m) {}
  ~UdevDeviceMonitor() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  int fd() const override { return udev_monitor_get_fd(monitor_); }
  std::vector<DeviceChanged> drain() override {
    std::vector<DeviceChanged> out;
    // The monitor's socket is non-blocking: this returns null once nothing is left.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(dev);
      if (action != nullptr) {
        if (auto change = linux_impl::device_change_for_action(action)) out.push_back(*change);
      }
      udev_device_unref(dev);
    }
    return out;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> make_udev_device_monitor() {
  udev* u = udev_new();
  if (u == nullptr) return nullptr;
  udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
  if (m == nullptr || udev_monitor_filter_add_match_subsystem_devtype(m, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(m) < 0) {
    if (m != nullptr) udev_monitor_unref(m);
    udev_unref(u);
    return nullptr;
  }
  return std::make_unique<UdevDeviceMonitor>(u, m);
}

}  // namespace qn::platform
