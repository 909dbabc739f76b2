#pragma once
// Helper processes for tests that need a real server (Xvfb, dbus-daemon) or a process with a
// given executable name (a private D-Bus daemon: support/private_bus.h). Started with an argv, never
// through a shell; stopped (SIGTERM until it ends, SIGKILL after a few seconds, then reaped) when the
// object goes.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qn::test {

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH). With `report_fd`, the child gets the write end of a pipe
  // as file descriptor 3 and start waits for the first line it writes there (a display number,
  // a bus address); the line comes back through report(). Empty when the process could not be
  // started or closed the pipe without a line.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv, bool report_fd = false);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // Runs argv[0] (looked up in PATH) to its end and returns its exit status; -1 when it could not
  // be started or did not exit normally.
  static int run(const std::vector<std::string>& argv);
  // The same, with what the program writes to its standard output kept in `output`.
  static int run_with_output(const std::vector<std::string>& argv, std::string& output);

  pid_t pid() const { return pid_; }
  const std::string& report() const { return report_; }

 private:
  ChildProcess() = default;
  void stop();
  pid_t pid_ = -1;
  std::string report_;
};

// Ends a child of this process and reaps it: SIGTERM, repeated until it has ended (a server can miss
// one), SIGKILL after five seconds (stretched by the deadline scale, support/deadline.h).
void stop_process(pid_t pid);

// An Xvfb (by default 1920 x 1080, 24 bits; `screen` in Xvfb's "WxHxD" form) on a display number it
// picks itself; display() is ":N".
struct Xvfb {
  ChildProcess process;
  std::string display;
};
std::optional<Xvfb> start_xvfb(const std::string& screen = "1920x1080x24");

// A compositing manager (xcompmgr) on that display, returned once it owns the display's
// compositing-manager selection (_NET_WM_CM_S0); empty when it did not take it within 10 s (scaled).
std::optional<ChildProcess> start_xcompmgr(const std::string& display);

}  // namespace qn::test
