#pragma once
// A stand-in for the desktop shell's StatusNotifierWatcher on a private session bus: it owns the
// watcher's name on its own thread and records every item that registers.
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn::test {

// A client connection to the bus at `address`; nullptr when it cannot be made.
sd_bus* connect_bus(const std::string& address);

class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& address);
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  bool ok() const { return ok_; }

  struct Registration {
    std::string service;
    std::string sender;
  };

  // The registrations so far, once there are at least `n` (or after a guard time of 10 s).
  std::vector<Registration> wait_for(size_t n);
  // The registrations so far, at once (for a test that waits with its own deadline).
  std::vector<Registration> registrations();

 private:
  static int on_register(sd_bus_message* m, void* userdata, sd_bus_error*);
  void run();

  sd_bus* bus_;
  int stop_;
  bool ok_ = false;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Registration> registrations_;
};

}  // namespace qn::test
