/*
 * Starts programs as child processes, collects their exit statuses and looks up executables on
 * $PATH. spawn does the launching and returns a pid that must be waited for: start leaves that to
 * a background thread through reap_in_background, while a caller that needs the result calls
 * wait_for_exit itself. Failures to start come back as the system's error text. find_program
 * yields absolute paths, which suits spawn, as it does no search of its own.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/thread.h"
#include "platform/linux/launcher.h"

extern char** environ;

namespace qn::platform {

namespace {

// Owns a posix_spawn_file_actions_t for one spawn.
class FileActions {
 public:
  // The outcome is kept because an object whose init failed must be neither used nor destroyed;
  // check ok() before passing get() on.
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

std::expected<int, std::string> LinuxLauncher::spawn(const std::filesystem::path& program,
                                                      std::span<const std::string> args,
                                                      const SpawnStreams& streams) {
  std::string path = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(path.data());
  // argv needs writable char pointers, which the const arguments cannot give. The copies are
  // complete before their addresses are taken and must not change until the spawn, or the pointers
  // would dangle.
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  FileActions actions;
  // A stdout_fd alone also sends standard input and standard error to /dev/null, even when quiet
  // is false.
  const bool redirect = streams.quiet || streams.stdout_fd >= 0;
  if (redirect) {
    if (!actions.ok()) return std::unexpected(std::string(std::strerror(ENOMEM)));
    int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && streams.stdout_fd >= 0) {
      // The duplicate does not carry close-on-exec, so a pipe end opened with that flag still
      // reaches the program as its standard output.
      rc = ::posix_spawn_file_actions_adddup2(actions.get(), streams.stdout_fd, STDOUT_FILENO);
    } else if (rc == 0) {
      rc = ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  }
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the path is taken as it stands.
  const int rc = ::posix_spawn(&pid, path.c_str(), redirect ? actions.get() : nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return static_cast<int>(pid);
}

void LinuxLauncher::reap_in_background(int pid) {
  // Without a waiter the finished child stays a zombie until we exit; it was started all the same.
  (void)spawn_detached("quartzNook reaper", [pid] { (void)wait_for_exit(pid); });
}

std::optional<int> LinuxLauncher::wait_for_exit(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child killed by a signal has no exit status. The empty result also compares unequal to 0, so
  // a caller testing for success sees a failure.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::expected<void, std::string> LinuxLauncher::start(const std::filesystem::path& program,
                                                       std::span<const std::string> args) {
  // Success means only that the process was started; its exit status is dropped by the reaper.
  auto pid = spawn(program, args);
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);
  return {};
}

std::optional<std::filesystem::path> find_program(std::string_view name, const EnvLookup& env) {
  const std::optional<std::string> path = env("PATH");
  // A name with a slash would lead out of the directory being searched.
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  size_t begin = 0;
  // For "/usr/bin:/bin" (13 characters) the pieces are 0 to 8 and 9 to 13; begin then becomes 14
  // and the loop ends.
  while (begin <= path->size()) {
    size_t end = path->find(':', begin);
    if (end == std::string::npos) end = path->size();
    const std::string_view dir(path->data() + begin, end - begin);
    if (!dir.empty() && dir.front() == '/') {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat st {};
      // Directories usually have the execute bit too, so access alone would accept a folder of
      // that name. stat follows links, so a link to a program counts.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    begin = end + 1;
  }
  return std::nullopt;
}

std::unique_ptr<Launcher> make_launcher() { return std::make_unique<LinuxLauncher>(); }

}  // namespace qn::platform
