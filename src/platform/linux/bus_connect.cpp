/*
 * Opens an sd-bus connection, through the library's standard openers or step by step for a given
 * address, where the first failing step skips the rest.
 */
#include "platform/linux/bus_connect.h"

namespace qn::platform::linux_impl {

int open_bus(BusKind kind, const std::string& address, sd_bus** out) {
  sd_bus* bus = nullptr;
  int r;
  if (address.empty()) {
    r = kind == BusKind::Session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
  } else {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    // Makes the start say Hello, which a bus daemon requires.
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  if (r < 0) {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
    bus = nullptr;
  }
  *out = bus;
  return r;
}

}  // namespace qn::platform::linux_impl
