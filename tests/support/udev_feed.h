#pragma once
// USB devices plugged in and pulled out, as udevd announces them once it has set a device up: one
// message in udev's own format to the udev group of the netlink uevent family. Every udev monitor
// of the network namespace receives it, so it is sent only inside a private network
// (support/net_namespace.h), and only root may send to the group.
#include <string>

namespace qn::test {

// "" when the message went out, else what failed.
std::string announce_usb_device(bool added);

}  // namespace qn::test
