#pragma once
#include "platform/launcher.h"

namespace qn::platform {

// posix_spawn with argv = { program, args... } and the current environment. A small detached thread
// waits for the child so that it leaves no zombie behind.
class LinuxLauncher final : public Launcher {
 public:
  [[nodiscard]] std::expected<void, std::string> start(const std::filesystem::path& program,
                                                       std::span<const std::string> args) override;
  // The spawn alone; the caller owns the child and must wait for it.
  [[nodiscard]] static std::expected<int, std::string> spawn(const std::filesystem::path& program,
                                                             std::span<const std::string> args);
};

}  // namespace qn::platform
