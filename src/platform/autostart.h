#pragma once
// Starting the program with the user's session, silently: an entry the desktop reads at log-in that
// runs the program with "--silent".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/known_folders.h"

namespace qn::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Whether the entry exists.
  virtual bool is_enabled() const = 0;
  // Writes (or rewrites) the entry so that the session starts `program` with "--silent".
  virtual std::expected<void, std::error_code> enable(const std::filesystem::path& program) = 0;
  // Removes the entry; removing one that is not there succeeds.
  virtual std::expected<void, std::error_code> disable() = 0;
};

// Linux: "autostart/quartzNook.desktop" in the roaming application-data folder (so
// ~/.config/autostart), a desktop entry whose Exec runs the program path quoted, then " --silent".
// Written to a temporary file in the same folder and renamed over the old one, 0600.
class LinuxAutostart final : public Autostart {
 public:
  explicit LinuxAutostart(const KnownFolders& folders);
  bool is_enabled() const override;
  std::expected<void, std::error_code> enable(const std::filesystem::path& program) override;
  std::expected<void, std::error_code> disable() override;

 private:
  std::optional<std::filesystem::path> entry_path() const;
  const KnownFolders& folders_;
};

// The Exec value that runs `program` with "--silent", quoted and escaped by the desktop-entry rules
// so that no character of the path can end the argument or be read as a field code. Nothing for a
// path that is relative, or not valid UTF-8 (a desktop entry is UTF-8 text).
std::optional<std::string> autostart_exec_line(const std::filesystem::path& program);

// The full path of the running program; nothing when it cannot be told.
std::optional<std::filesystem::path> running_executable();

}  // namespace qn::platform
