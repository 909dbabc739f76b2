#pragma once
// The folders the program reads and writes under: the roaming application-data folder (the
// configuration and the assistant's memory), the user's documents (the default receive folder) and the
// temporary folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qn::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // Where per-user application data lives; nothing when it cannot be determined.
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
  virtual std::optional<std::filesystem::path> documents() const = 0;
  virtual std::filesystem::path temp() const = 0;
};

// Reads an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The lookup that reads the process environment.
EnvLookup process_environment();

// The Linux backend. Roaming data: $XDG_CONFIG_HOME, else $HOME/.config. Documents: $XDG_DOCUMENTS_DIR,
// else the XDG_DOCUMENTS_DIR line of the user-dirs.dirs file in the configuration folder, else
// $HOME/Documents. Temp: $TMPDIR, else /tmp. Relative values are ignored, as the XDG rules ask. The
// environment is read at every call, so a test may point the folders elsewhere.
class LinuxKnownFolders final : public KnownFolders {
 public:
  LinuxKnownFolders();  // the process environment
  explicit LinuxKnownFolders(EnvLookup env);
  std::optional<std::filesystem::path> roaming_app_data() const override;
  std::optional<std::filesystem::path> documents() const override;
  std::filesystem::path temp() const override;

 private:
  EnvLookup env_;
};

// The backend of this build, reading the process environment.
const KnownFolders& system_known_folders();

}  // namespace qn::platform
