/*
 * Publishes one Bluetooth device with a battery as D-Bus objects through BusService. The
 * constructor registers the objects, takes the bus name and starts the service, in that order; the
 * getters then answer property reads from the current member values. The setters only store into
 * atomics, so a test can change them while a read is being answered.
 */
#include "support/fake_bluez.h"

namespace qn::test {
namespace {

constexpr const char* DEVICE_PATH = "/org/bluez/hci0/dev_5A_00_00_00_00_01";
constexpr uint32_t HEADPHONES_CLASS = 0x240404;

}  // namespace

FakeBluez::FakeBluez(const std::string& address, std::string alias) : alias_(std::move(alias)), service_(address) {
  // Static because sd-bus keeps using the table after registration. The zero offsets hand each
  // getter the plain `this` given at registration, and the zero flags announce no change signals,
  // so a client sees a new value when it reads again.
  static const sd_bus_vtable DEVICE_VTABLE[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Name", "s", get_alias, 0, 0),
      SD_BUS_PROPERTY("Alias", "s", get_alias, 0, 0),
      SD_BUS_PROPERTY("Connected", "b", get_connected, 0, 0),
      SD_BUS_PROPERTY("Class", "u", get_class, 0, 0),
      SD_BUS_VTABLE_END,
  };
  static const sd_bus_vtable BATTERY_VTABLE[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Percentage", "y", get_percentage, 0, 0),
      SD_BUS_VTABLE_END,
  };
  if (!service_.started()) return;
  sd_bus_slot* slot = nullptr;
  // The manager at "/" covers the device path below it, so GetManagedObjects lists the device with
  // both of its interfaces.
  if (sd_bus_add_object_manager(service_.bus(), &slot, "/") < 0) return;
  service_.keep(slot);
  if (sd_bus_add_object_vtable(service_.bus(), &slot, DEVICE_PATH, "org.bluez.Device1", DEVICE_VTABLE, this) < 0)
    return;
  service_.keep(slot);
  if (sd_bus_add_object_vtable(service_.bus(), &slot, DEVICE_PATH, "org.bluez.Battery1", BATTERY_VTABLE, this) < 0)
    return;
  service_.keep(slot);
  // The name is taken after the objects exist, so a client that reacts to its appearance finds the
  // device already there. Any earlier return leaves ok() false.
  if (!service_.own("org.bluez")) return;
  service_.run();
  ok_ = true;
}

int FakeBluez::get_alias(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                         sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<FakeBluez*>(userdata)->alias_.c_str());
}

int FakeBluez::get_connected(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                             sd_bus_error*) {
  // sd-bus reads a "b" argument as an int, so the bool is widened explicitly.
  return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<FakeBluez*>(userdata)->connected_.load()));
}

int FakeBluez::get_class(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "u", HEADPHONES_CLASS);
}

int FakeBluez::get_percentage(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                              sd_bus_error*) {
  return sd_bus_message_append(reply, "y", static_cast<FakeBluez*>(userdata)->percentage_.load());
}

}  // namespace qn::test
