#pragma once
// Runs part of a test in a forked second process, for behaviour that differs between processes (locks,
// sockets, credentials).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qn::test {

// Runs `body` in a forked child and returns the child's exit code, or -1 when it did not exit
// normally. The child ends with _exit, so nothing of the parent's test state runs twice.
template <typename F>
int in_child(F body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qn::test

namespace qn::test {

// A child that sets something up, tells whether that worked, and then holds it until crash() kills
// it: what a running instance that dies is to the next one.
class HoldingChild {
 public:
  template <typename F>
  explicit HoldingChild(F setup) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      auto held = setup();  // kept alive until the kill
      char c = held ? 'Y' : 'N';
      [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ok_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'Y';
    ::close(ready[0]);
  }
  ~HoldingChild() { crash(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // Whether the child's setup succeeded.
  bool ok() const { return ok_; }
  // The child's process, for signals of a test's own.
  pid_t pid() const { return pid_; }
  // Stops the child (a server that no longer answers) and returns once every thread of it has
  // stopped: until then a thread that was about to run can still answer one last time.
  bool stop() {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
    int status = 0;
    return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  // Lets a stopped child go on.
  bool resume() { return pid_ > 0 && ::kill(pid_, SIGCONT) == 0; }
  // Kills the child with SIGKILL (no clean-up runs in it) and waits for it.
  void crash() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace qn::test
