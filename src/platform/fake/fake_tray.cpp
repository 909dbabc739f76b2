/*
 * Holds pushed tray events behind an eventfd that polls readable until drained, and logs the icon
 * and menu calls.
 */
#include "platform/fake/fake_tray.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace qn::platform {

FakeTray::FakeTray() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
FakeTray::~FakeTray() { ::close(event_fd_); }

void FakeTray::push(TrayEvent e) {
  queue_.push_back(e);
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(event_fd_, &one, sizeof(one));
}

std::vector<TrayEvent> FakeTray::drain() {
  ++drain_calls;
  uint64_t count;
  // Resets the counter; being non-blocking, it returns at once when nothing was pushed.
  [[maybe_unused]] auto n = ::read(event_fd_, &count, sizeof(count));
  return std::exchange(queue_, {});
}

void FakeTray::set_menu(std::vector<TrayMenuEntry> entries) {
  // Only the last menu is compared, so setting A, A, B, A records A, B, A.
  if (!menus.empty() && menus.back() == entries) return;
  menus.push_back(std::move(entries));
}

bool FakeTray::show_menu() {
  ++show_menu_calls;
  return menu_shown_by_program;
}

void FakeTray::add_icon() {
  ++add_calls;
  icon_present = true;
}

void FakeTray::remove_icon() {
  ++remove_calls;
  icon_present = false;
}

}  // namespace qn::platform
