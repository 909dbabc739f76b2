#pragma once
#include <optional>
#include <string>

#include "platform/autostart.h"

namespace qn::platform {

// "autostart/quartzNook.desktop" in the roaming application-data folder (so
// ~/.config/autostart), a desktop entry whose Exec runs the program path quoted, then " --silent".
// Written to a temporary file in the same folder and renamed over the old one, 0600.
class LinuxAutostart final : public Autostart {
 public:
  explicit LinuxAutostart(const KnownFolders& folders);
  bool is_enabled() const override;
  [[nodiscard]] std::expected<void, std::error_code> enable(const std::filesystem::path& program) override;
  [[nodiscard]] std::expected<void, std::error_code> disable() override;

 private:
  std::optional<std::filesystem::path> entry_path() const;
  const KnownFolders& folders_;
};

// The Exec value that runs `program` with "--silent", quoted and escaped by the desktop-entry rules
// so that no character of the path can end the argument or be read as a field code. Nothing for a
// path that is relative, or not valid UTF-8 (a desktop entry is UTF-8 text).
std::optional<std::string> autostart_exec_line(const std::filesystem::path& program);

}  // namespace qn::platform
