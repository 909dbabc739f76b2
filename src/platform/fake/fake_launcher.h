/*
 * Stands in for starting programs: nothing is run, and the test reads the recorded calls
 * afterwards.
 */
#pragma once
#include <optional>
#include <vector>

#include "platform/launcher.h"

namespace qn::platform {

// Records every start; fails with `error` when one is set.
class FakeLauncher final : public Launcher {
 public:
  struct Call {
    std::filesystem::path program;
    std::vector<std::string> args;
  };
  std::vector<Call> calls;
  std::optional<std::string> error;

  [[nodiscard]] std::expected<void, std::string> start(const std::filesystem::path& program,
                                                       std::span<const std::string> args) override {
    // Recorded before the error is looked at, so failed starts count too; the arguments are copied
    // because a span does not own them.
    calls.push_back({program, std::vector<std::string>(args.begin(), args.end())});
    if (error) return std::unexpected(*error);
    return {};
  }
};

}  // namespace qn::platform
