#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/launcher.h"

extern char** environ;

namespace qn::platform {

std::expected<int, std::string> LinuxLauncher::spawn(const std::filesystem::path& program,
                                                      std::span<const std::string> args) {
  std::string path = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(path.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the path is taken as it stands.
  int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return static_cast<int>(pid);
}

std::expected<void, std::string> LinuxLauncher::start(const std::filesystem::path& program,
                                                       std::span<const std::string> args) {
  auto pid = spawn(program, args);
  if (!pid) return std::unexpected(pid.error());
  try {
    std::thread([p = *pid] {
      int status = 0;
      while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the finished child stays a zombie until we exit; it was started all the same.
  }
  return {};
}

std::unique_ptr<Launcher> make_launcher() { return std::make_unique<LinuxLauncher>(); }

}  // namespace qn::platform
