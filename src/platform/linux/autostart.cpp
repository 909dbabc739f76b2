/*
 * Turns start at login on and off through a single desktop entry file, whose presence is the whole
 * state. Enabling finds the entry's path, builds the escaped Exec value and replaces the file
 * atomically; disabling deletes it. Nothing is cached, so each call looks up the folder and the
 * file again.
 */
#include "platform/linux/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.h"
#include "platform/atomic_file.h"
#include "platform/posix/errors.h"

namespace qn::platform {

using posix_impl::last_error;
std::optional<std::string> autostart_exec_line(const std::filesystem::path& program) {
  const std::string& path = program.native();
  if (path.empty() || path[0] != '/' || !is_valid_utf8(path)) return std::nullopt;
  // Three layers, innermost first: the quoted argument (", `, $ and \ escaped by a backslash), the
  // field codes (a literal % doubled), and the string value itself (\ , newline, tab, CR escaped).
  std::string quoted = "\"";
  // A file named a$b becomes a\$b here; the next loop doubles the backslash, giving a\\$b in the
  // entry.
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string exec;
  // A folder named 50% comes out as 50%%, which the desktop reads back as a literal percent sign.
  for (char c : quoted + " --silent") {
    switch (c) {
      case '%': exec += "%%"; break;
      case '\\': exec += "\\\\"; break;
      case '\n': exec += "\\n"; break;
      case '\t': exec += "\\t"; break;
      case '\r': exec += "\\r"; break;
      default: exec += c;
    }
  }
  return exec;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

// Keeps a reference only: the folders object must outlive this one.
LinuxAutostart::LinuxAutostart(const KnownFolders& folders) : folders_(folders) {}

std::optional<std::filesystem::path> LinuxAutostart::entry_path() const {
  auto base = folders_.roaming_app_data();
  if (!base) return std::nullopt;
  return *base / "autostart" / "quartzNook.desktop";
}

bool LinuxAutostart::is_enabled() const {
  auto path = entry_path();
  if (!path) return false;
  struct stat st {};
  // lstat does not follow links, so even a dangling link counts as enabled. The content is not
  // checked.
  return ::lstat(path->c_str(), &st) == 0;
}

std::expected<void, std::error_code> LinuxAutostart::enable(const std::filesystem::path& program) {
  auto path = entry_path();
  if (!path) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  auto exec = autostart_exec_line(program);
  if (!exec) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=quartzNook\n"
      "Exec=" +
      *exec + "\n";
  return write_file_atomically(*path, text);
}

std::expected<void, std::error_code> LinuxAutostart::disable() {
  auto path = entry_path();
  if (!path) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  // An entry that is already gone counts as disabled.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

std::unique_ptr<Autostart> make_autostart(const KnownFolders& folders) {
  return std::make_unique<LinuxAutostart>(folders);
}

}  // namespace qn::platform
