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

// A watched connection: its count, and the handler that takes the errors of requests without a
// reply. Xlib lets an extension's error hook see only the error of the request whose reply it is
// waiting for; an error of a request that has none (selecting input on a window that was just
// destroyed, a focus request for one being unmapped) arrives with the events and would go to the
// process-wide handler, which ends the process. Every error passes the connection's async handlers
// first, so one of ours, last in the list, takes those.
struct Watch {
  unsigned long count = 0;
  _XAsyncHandler async{};
};

std::mutex error_mutex;
std::unordered_map<Display*, Watch>& watches() {
  static std::unordered_map<Display*, Watch> all;  // nodes stay put: the handlers live in them
  return all;
}

void count_one(Display* dpy) {
  std::lock_guard lock(error_mutex);
  auto it = watches().find(dpy);
  if (it != watches().end()) ++it->second.count;
}

int count_error(Display* dpy, xError*, XExtCodes*, int* ret_code) {
  count_one(dpy);
  *ret_code = 0;
  return 1;  // handled: the default handler never sees it
}

// Runs with the display locked, for every reply and error that no handler before it took.
Bool take_error(Display* dpy, xReply* rep, char*, int, XPointer) {
  if (rep->generic.type != X_Error) return False;  // a reply: someone else's
  count_one(dpy);
  return True;
}

}  // namespace

void watch_x11_errors(Display* dpy) {
  _XAsyncHandler* async = nullptr;
  {
    std::lock_guard lock(error_mutex);
    auto [it, added] = watches().try_emplace(dpy);
    it->second.count = 0;
    if (added) async = &it->second.async;
  }
  if (XExtCodes* codes = XAddExtension(dpy); codes != nullptr) XESetError(dpy, codes->extension, count_error);
  if (async == nullptr) return;
  LockDisplay(dpy);
  async->next = dpy->async_handlers;
  async->handler = take_error;
  async->data = nullptr;
  dpy->async_handlers = async;
  UnlockDisplay(dpy);
}

unsigned long x11_error_count(Display* dpy) {
  std::lock_guard lock(error_mutex);
  auto it = watches().find(dpy);
  return it == watches().end() ? 0 : it->second.count;
}

void forget_x11_errors(Display* dpy) {
  _XAsyncHandler* async = nullptr;
  {
    std::lock_guard lock(error_mutex);
    auto it = watches().find(dpy);
    if (it == watches().end()) return;
    async = &it->second.async;
  }
  LockDisplay(dpy);
  DeqAsyncHandler(dpy, async);
  UnlockDisplay(dpy);
  std::lock_guard lock(error_mutex);
  watches().erase(dpy);
}

}  // namespace qn::platform::linux_impl
