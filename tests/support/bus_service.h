#pragma once
// A service on a private D-Bus bus for tests: one connection of its own whose objects the test adds
// (vtables, an object manager), a name it owns, and a thread that answers calls until the object
// goes.
#include <systemd/sd-bus.h>

#include <string>
#include <thread>
#include <vector>

namespace qn::test {

class BusService {
 public:
  explicit BusService(const std::string& address);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  bool started() const { return started_; }
  sd_bus* bus() { return bus_; }
  // Keeps a slot (an added vtable or object manager) until the service goes.
  void keep(sd_bus_slot* slot) { slots_.push_back(slot); }
  bool own(const char* name) { return sd_bus_request_name(bus_, name, 0) >= 0; }

  // Starts answering on the service's thread; `answer` false leaves every call unanswered (a hung
  // service). Objects are added before this.
  void run(bool answer = true);

 private:
  sd_bus* bus_ = nullptr;
  bool started_ = false;
  int stop_fd_ = -1;
  std::thread thread_;
  std::vector<sd_bus_slot*> slots_;
};

}  // namespace qn::test
