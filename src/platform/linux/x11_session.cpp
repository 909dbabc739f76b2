#include "platform/linux/x11_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>

namespace qn::platform {
namespace {

std::function<void()>& before_exit_hook() {
  static std::function<void()> hook;
  return hook;
}

std::atomic<bool> ENDING{false};

// Must not return: Xlib ends the process itself when an I/O error handler does.
int on_connection_lost(Display* dpy) {
  if (ENDING.exchange(true)) {
    // Another thread is ending the process; this one waits for it.
    for (;;) ::pause();
  }
  if (auto& hook = before_exit_hook()) hook();
  const char* name = dpy != nullptr ? XDisplayString(dpy) : nullptr;
  std::fprintf(stderr, "%s%s\n", DISPLAY_LOST_PREFIX, name != nullptr ? name : "");
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void install_x11_connection_loss_handler(std::function<void()> before_exit) {
  before_exit_hook() = std::move(before_exit);
  XSetIOErrorHandler(on_connection_lost);
}

std::expected<void, std::string> check_x11_display() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::unexpected("DISPLAY is not set");
  Display* dpy = XOpenDisplay(name);
  if (dpy == nullptr) return std::unexpected("\"" + std::string(name) + "\" does not accept a connection");
  XCloseDisplay(dpy);
  return {};
}

}  // namespace qn::platform
