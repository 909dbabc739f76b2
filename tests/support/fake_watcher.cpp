/*
 * Records tray item registrations arriving over D-Bus. Once the constructor has exported the
 * object and taken the name, run() dispatches messages on its own thread, where on_register()
 * appends to a list guarded by `mu_` and wakes wait_for(). The destructor stops that thread
 * through an eventfd before it closes the connection.
 */
#include "support/fake_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "support/deadline.h"

namespace qn::test {
namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";

}  // namespace

// Address and client mode have to be set before the start; client mode makes sd-bus do the bus's
// Hello handshake. The caller owns the returned reference.
sd_bus* connect_bus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

FakeWatcher::FakeWatcher(const std::string& address) : bus_(connect_bus(address)), stop_(::eventfd(0, EFD_CLOEXEC)) {
  if (bus_ == nullptr) return;
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  if (sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", WATCHER, vtable, this) < 0) return;
  // The object is in place before the name, so an item that sees the watcher appear can register
  // at once. A name already owned by someone else makes this fail, and no thread is started.
  if (sd_bus_request_name(bus_, WATCHER, 0) < 0) return;
  ok_ = true;
  thread_ = std::thread([this] { run(); });
}

FakeWatcher::~FakeWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_, &one, sizeof(one));
    thread_.join();
  }
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  ::close(stop_);
}

std::vector<FakeWatcher::Registration> FakeWatcher::wait_for(size_t n) {
  std::unique_lock lock(mu_);
  // The condition also holds for registrations that came before the call. After a timeout the
  // shorter list is returned, so the caller has to check its size.
  cv_.wait_for(lock, scaled(std::chrono::seconds(10)), [&] { return registrations_.size() >= n; });
  return registrations_;
}

std::vector<FakeWatcher::Registration> FakeWatcher::registrations() {
  std::lock_guard lock(mu_);
  return registrations_;
}

int FakeWatcher::on_register(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakeWatcher*>(userdata);
  const char* service = nullptr;
  // A negative return makes sd-bus send the caller an error reply.
  if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
  {
    std::lock_guard lock(self->mu_);
    self->registrations_.push_back({service, sd_bus_message_get_sender(m)});
  }
  self->cv_.notify_all();
  return sd_bus_reply_method_return(m, "");
}

void FakeWatcher::run() {
  for (;;) {
    // Handles everything pending before sleeping, as sd-bus may hold messages it has already read
    // from the socket.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    pollfd p[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {stop_, POLLIN, 0}};
    if (::poll(p, 2, 1000) < 0 || (p[1].revents & POLLIN)) return;
  }
}

}  // namespace qn::test
