#pragma once
#include <vector>

#include "platform/autostart.h"

namespace qn::platform {

// An entry that exists or not, as the test sets it; records what was written and removed.
class FakeAutostart final : public Autostart {
 public:
  bool enabled = false;
  bool fail = false;  // enable and disable fail and change nothing
  std::vector<std::filesystem::path> written;
  int removed = 0;

  bool is_enabled() const override { return enabled; }
  [[nodiscard]] std::expected<void, std::error_code> enable(const std::filesystem::path& program) override {
    if (fail) return std::unexpected(std::make_error_code(std::errc::io_error));
    written.push_back(program);
    enabled = true;
    return {};
  }
  [[nodiscard]] std::expected<void, std::error_code> disable() override {
    if (fail) return std::unexpected(std::make_error_code(std::errc::io_error));
    ++removed;
    enabled = false;
    return {};
  }
};

}  // namespace qn::platform
