#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/environment.h"
#include "platform/launcher.h"

namespace qn::platform {

// How a child's standard streams are connected. By default it inherits ours (the installer). A
// quiet child gets /dev/null for all three, so a helper's chatter never reaches our standard error;
// `stdout_fd`, when given, becomes its standard output instead (a helper whose answer we read).
struct SpawnStreams {
  bool quiet = false;
  int stdout_fd = -1;
};

// posix_spawn with argv = { program, args... } and the current environment. A small detached thread
// waits for the child so that it leaves no zombie behind.
class LinuxLauncher final : public Launcher {
 public:
  [[nodiscard]] std::expected<void, std::string> start(const std::filesystem::path& program,
                                                       std::span<const std::string> args) override;
  // The spawn alone; the caller owns the child and must wait for it.
  [[nodiscard]] static std::expected<int, std::string> spawn(const std::filesystem::path& program,
                                                             std::span<const std::string> args,
                                                             const SpawnStreams& streams = {});
  // Waits for the child on a small detached thread, so that it leaves no zombie.
  static void reap_in_background(int pid);
  // Waits for the child here; its exit status, or nothing when it did not exit normally.
  static std::optional<int> wait_for_exit(int pid);
};

// The first executable file called `name` in the directories of $PATH (relative entries skipped, as
// an empty or relative entry would mean the current folder); nothing when there is none.
std::optional<std::filesystem::path> find_program(std::string_view name, const EnvLookup& env);

}  // namespace qn::platform
