#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "support/deadline.h"

extern char** environ;

namespace qn::test {
namespace {

// Reads up to the first newline; a generous bound keeps a broken server from hanging the suite.
std::optional<std::string> read_report_line(int fd) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + scaled(30s);
  std::string line;
  char c;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    int r = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, bool report_fd) {
  int fds[2] = {-1, -1};
  if (report_fd && pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (report_fd) posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  // Keep the helpers' chatter out of the test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (report_fd) close(fds[1]);
  if (r != 0) {
    if (report_fd) close(fds[0]);
    return std::nullopt;
  }
  ChildProcess child;
  child.pid_ = pid;
  if (report_fd) {
    auto line = read_report_line(fds[0]);
    close(fds[0]);
    if (!line || line->empty()) return std::nullopt;  // the destructor stops the child
    child.report_ = *line;
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), report_(std::move(other.report_)) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    report_ = std::move(other.report_);
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  stop_process(pid_);
  pid_ = -1;
}

void stop_process(pid_t pid) {
  using namespace std::chrono_literals;
  // Xvfb notes a SIGTERM in a flag and checks it before it waits for its clients; one that lands
  // between the check and the wait is seen only when the wait ends, up to ten minutes later. So the
  // signal is sent again until the process has gone, and a process that still has not ended after
  // a few seconds (stretched by the deadline scale) is killed.
  const auto start = std::chrono::steady_clock::now();
  const auto grace = scaled(5s);
  auto last_term = start - 1s;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start >= grace) {
      kill(pid, SIGKILL);
      break;
    }
    if (now - last_term >= 200ms) {
      kill(pid, SIGTERM);
      last_term = now;
    }
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return;
    poll(nullptr, 0, 5);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int ChildProcess::run(const std::vector<std::string>& argv) {
  auto child = start(argv);
  if (!child) return -1;
  int status = 0;
  while (waitpid(child->pid_, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  child->pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::run_with_output(const std::vector<std::string>& argv, std::string& output) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (r != 0) {
    close(out[0]);
    return -1;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// True when the server of display number `n` accepts a connection on its local socket.
bool display_answers(const std::string& n) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + n;
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return false;
  }
  path.copy(addr.sun_path, path.size());
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::optional<Xvfb> start_xvfb(const std::string& screen) {
  // A display number of our own choosing, spread by process id: Xvfb reports it on fd 3 once it
  // serves it, and ends at once when another server holds it. Letting Xvfb pick a number itself
  // raced with the servers of tests running in parallel: the display it reported could be gone a
  // moment later. The socket check catches any server that still went away; -noreset keeps that
  // check (the server's first client leaving) from making the server reset under the test.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string number = std::to_string(100 + (getpid() * 7 + attempt * 13) % 800);
    auto p = ChildProcess::start(
        {"Xvfb", ":" + number, "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen}, true);
    if (!p || p->report() != number || !display_answers(number)) continue;  // p's destructor stops it
    return Xvfb{std::move(*p), ":" + number};
  }
  return std::nullopt;
}

std::optional<ChildProcess> start_xcompmgr(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return std::nullopt;
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(dpy, &event_base, &error_base)) {
    XCloseDisplay(dpy);
    return std::nullopt;
  }
  const Atom selection = XInternAtom(dpy, "_NET_WM_CM_S0", False);
  XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), selection, XFixesSetSelectionOwnerNotifyMask);
  XSync(dpy, False);
  auto child = ChildProcess::start({"xcompmgr", "-d", display});
  bool owned = false;
  const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(10));
  while (child && !owned) {
    if (XGetSelectionOwner(dpy, selection) != None) {
      owned = true;
      break;
    }
    // Woken by the selection's owner change, or by the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    if (XPending(dpy) == 0 && poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
  }
  XCloseDisplay(dpy);
  if (!owned) return std::nullopt;
  return child;
}

}  // namespace qn::test
