// The floor under the idle notch's cost: an X client that does only what an idle frame of the
// overlay must, frame after frame: wait on its connection until the 40 ms frame deadline (taking in
// whatever arrives meanwhile) and ask for the pointer once. bench/idle_cpu.sh runs it beside the
// program on the same display and sets the two side by side. It ends when it is signalled.
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int64_t FRAME_NS = 40'000'000;  // the idle frame's period

int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fputs("qn_idle_floor: no X display\n", stderr);
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  const int fd = ConnectionNumber(dpy);
  for (;;) {
    // The deadline counts from the start of the turn, as the frame loop's does.
    const int64_t deadline = now_ns() + FRAME_NS;
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, root, &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
    for (int64_t left; (left = deadline - now_ns()) > 0;) {
      pollfd p{fd, POLLIN, 0};
      // Rounded up to the next millisecond, as the frame loop rounds its wait.
      if (poll(&p, 1, static_cast<int>(left / 1'000'000) + 1) > 0) {
        while (XPending(dpy) > 0) {
          XEvent ev;
          XNextEvent(dpy, &ev);
        }
      }
    }
  }
}
