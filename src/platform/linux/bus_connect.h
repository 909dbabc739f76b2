#pragma once
// One way onto a D-Bus bus for every service that uses one: the session or system bus, or the bus
// at a given address (a private daemon of its own, as the tests start).
#include <string>

#include <systemd/sd-bus.h>

namespace qn::platform::linux_impl {

enum class BusKind { Session, System };

// Connects `*out` to the bus of `kind`, or to the bus at `address` when it is not empty. A negative
// errno when that failed, with nothing left open and `*out` null.
int open_bus(BusKind kind, const std::string& address, sd_bus** out);

}  // namespace qn::platform::linux_impl
