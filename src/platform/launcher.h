#pragma once
// Starting another program: the verified installer. The program is given by path (never looked up in
// PATH, never through a shell) and receives exactly the given arguments; the caller does not wait for it.
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace qn::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // The error is the operating system's description of why the program could not be started.
  [[nodiscard]] virtual std::expected<void, std::string> start(const std::filesystem::path& program,
                                                               std::span<const std::string> args) = 0;
};

// The running system's launcher.
[[nodiscard]] std::unique_ptr<Launcher> make_launcher();

}  // namespace qn::platform
