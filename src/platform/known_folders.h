#pragma once
// The folders the program reads and writes under: the roaming application-data folder (the
// configuration and the assistant's memory), the user's documents (the default receive folder) and the
// temporary folder.
#include <filesystem>
#include <memory>
#include <optional>

namespace qn::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // Where per-user application data lives; nothing when it cannot be determined.
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
  virtual std::optional<std::filesystem::path> documents() const = 0;
  virtual std::filesystem::path temp() const = 0;
};

// The running system's folders, read from the process environment at every call.
[[nodiscard]] std::unique_ptr<KnownFolders> make_known_folders();

}  // namespace qn::platform
