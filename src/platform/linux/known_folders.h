#pragma once
#include "platform/environment.h"
#include "platform/known_folders.h"

namespace qn::platform {

// Roaming data: $XDG_CONFIG_HOME, else $HOME/.config. Documents: $XDG_DOCUMENTS_DIR,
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

}  // namespace qn::platform
