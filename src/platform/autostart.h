#pragma once
// Starting the program with the user's session, silently: an entry the desktop reads at log-in that
// runs the program with "--silent".
#include <expected>
#include <filesystem>
#include <memory>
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
  [[nodiscard]] virtual std::expected<void, std::error_code> enable(const std::filesystem::path& program) = 0;
  // Removes the entry; removing one that is not there succeeds.
  [[nodiscard]] virtual std::expected<void, std::error_code> disable() = 0;
};


// The running system's entry, in the given folders (which it keeps a reference to).
[[nodiscard]] std::unique_ptr<Autostart> make_autostart(const KnownFolders& folders);

// The full path of the running program; nothing when it cannot be told.
std::optional<std::filesystem::path> running_executable();

}  // namespace qn::platform
