#include "platform/linux/x11_errors.h"

#include <mutex>
#include <unordered_map>

// XESetError: the handler of one connection, without touching the process-wide one. It defines
// min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace qn::platform::linux_impl {
namespace {

std::mutex error_mutex;
std::unordered_map<Display*, unsigned long>& error_counts() {
  static std::unordered_map<Display*, unsigned long> counts;
  return counts;
}

int count_error(Display* dpy, xError*, XExtCodes*, int* ret_code) {
  std::lock_guard lock(error_mutex);
  auto it = error_counts().find(dpy);
  if (it != error_counts().end()) ++it->second;
  *ret_code = 0;
  return 1;  // handled: the default handler never sees it
}

}  // namespace

void watch_x11_errors(Display* dpy) {
  {
    std::lock_guard lock(error_mutex);
    error_counts()[dpy] = 0;
  }
  if (XExtCodes* codes = XAddExtension(dpy); codes != nullptr) XESetError(dpy, codes->extension, count_error);
}

unsigned long x11_error_count(Display* dpy) {
  std::lock_guard lock(error_mutex);
  auto it = error_counts().find(dpy);
  return it == error_counts().end() ? 0 : it->second;
}

void forget_x11_errors(Display* dpy) {
  std::lock_guard lock(error_mutex);
  error_counts().erase(dpy);
}

}  // namespace qn::platform::linux_impl
