#pragma once
// X errors per connection. An error is expected now and then (a focus request for a window being
// unmapped, shared memory refused by a remote server, a clipboard requestor gone before it is
// answered) and must never end the process, which Xlib's process-wide default handler would do.
// A connection handed to watch_x11_errors has its errors counted here instead.
#include <X11/Xlib.h>

namespace qn::platform::linux_impl {

// From now on the connection's errors are counted, not reported: those of a request whose reply is
// awaited (which then fails) and those of requests without a reply, which arrive with the events.
// Call once per connection, right after opening it.
void watch_x11_errors(Display* dpy);
// The errors counted on the connection so far; 0 for a connection not watched.
unsigned long x11_error_count(Display* dpy);
// Before the connection is closed: another connection may be given the same address later.
void forget_x11_errors(Display* dpy);

}  // namespace qn::platform::linux_impl
