#pragma once
// Starting another program: the verified installer. The program is given by path (never looked up in
// PATH, never through a shell) and receives exactly the given arguments; the caller does not wait for it.
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace qn::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // The error is the operating system's description of why the program could not be started.
  virtual std::expected<void, std::string> start(const std::filesystem::path& program,
                                                 std::span<const std::string> args) = 0;
};

// posix_spawn with argv = { program, args... } and the current environment. A small detached thread
// waits for the child so that it leaves no zombie behind.
class LinuxLauncher final : public Launcher {
 public:
  std::expected<void, std::string> start(const std::filesystem::path& program,
                                         std::span<const std::string> args) override;
  // The spawn alone; the caller owns the child and must wait for it.
  static std::expected<int, std::string> spawn(const std::filesystem::path& program,
                                               std::span<const std::string> args);
};

// The backend of this build.
Launcher& system_launcher();

}  // namespace qn::platform
