#pragma once
#include <optional>
#include <string_view>

#include "platform/window_system.h"

namespace qn::platform::linux_impl {

// What a udev action on a USB device means for the notch: "add" is an arrival, "remove" a
// removal; the others (bind, unbind, change) are no notice at all.
std::optional<DeviceChanged> device_change_for_action(std::string_view action);

}  // namespace qn::platform::linux_impl
