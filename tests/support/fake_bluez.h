#pragma once
// BlueZ on a private bus, as the power source reads it: an object manager at "/" and one classic
// device with a battery, whose connection and level the test changes at any time (every call reads
// them anew, as a GetManagedObjects after a real device came or went would).
#include <atomic>
#include <cstdint>
#include <string>

#include "support/bus_service.h"

namespace qn::test {

class FakeBluez {
 public:
  // `alias` is the name the device shows.
  FakeBluez(const std::string& address, std::string alias);
  FakeBluez(const FakeBluez&) = delete;
  FakeBluez& operator=(const FakeBluez&) = delete;

  bool ok() const { return ok_; }
  void set_connected(bool connected) { connected_ = connected; }
  void set_percentage(uint8_t percentage) { percentage_ = percentage; }

 private:
  static int get_alias(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*);
  static int get_connected(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                           sd_bus_error*);
  static int get_class(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*);
  static int get_percentage(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                            sd_bus_error*);

  std::string alias_;
  std::atomic<bool> connected_{true};
  std::atomic<uint8_t> percentage_{80};
  BusService service_;  // last: its thread stops before the values above go
  bool ok_ = false;
};

}  // namespace qn::test
