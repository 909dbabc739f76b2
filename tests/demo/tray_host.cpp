// A notification area for a desktop that has none: the stand-in watcher of the tests on the session
// bus of $DBUS_SESSION_BUS_ADDRESS, until the process is told to stop. For measuring the program
// as it runs on a real desktop (bench/idle_cpu.sh), where its tray icon is registered.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/fake_watcher.h"

int main() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) {
    std::fputs("qn_tray_host: DBUS_SESSION_BUS_ADDRESS is not set\n", stderr);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  qn::test::FakeWatcher watcher(address);
  if (!watcher.ok()) {
    std::fputs("qn_tray_host: cannot own the watcher's name\n", stderr);
    return 1;
  }
  // Ready: the caller may start the program now.
  std::puts("ready");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
