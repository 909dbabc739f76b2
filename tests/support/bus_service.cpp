/*
 * Serves one D-Bus connection from a thread: the constructor connects, run() hands bus_ to
 * thread_, and the destructor's write to stop_fd_ ends the loop.
 */
#include "support/bus_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qn::test {

BusService::BusService(const std::string& address) {
  sd_bus_new(&bus_);
  sd_bus_set_address(bus_, address.c_str());
  sd_bus_set_bus_client(bus_, 1);
  started_ = sd_bus_start(bus_) >= 0;
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
}

BusService::~BusService() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    // The slots and the bus are released only once the thread has stopped using them.
    thread_.join();
  }
  for (auto* s : slots_) sd_bus_slot_unref(s);
  sd_bus_flush_close_unref(bus_);
  close(stop_fd_);
}

void BusService::run(bool answer) {
  thread_ = std::thread([this, answer] {
    for (;;) {
      if (answer) {
        // Messages sd-bus has already read would not wake poll, so they are drained first.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
      }
      pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(answer ? sd_bus_get_events(bus_) : 0), 0},
                       {stop_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
    }
  });
}

}  // namespace qn::test
