#pragma once
// Handing a folder or a link to the desktop: the file manager for a folder, the mail program for a
// mailto: link. Neither call waits for the program it starts, and neither goes through a shell.
#include <filesystem>
#include <memory>
#include <string_view>

namespace qn::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens the folder at this absolute path. False when the path is not absolute or no opener could
  // be started; what the opener then does is not observed.
  virtual bool open(const std::filesystem::path& folder) = 0;
  // Opens a link of the form "scheme:…" (mailto:, https:) in the desktop's handler for it. False
  // when the text is no such link or no opener could be started.
  virtual bool open_uri(std::string_view uri) = 0;
};

// The desktop's opener.
[[nodiscard]] std::unique_ptr<Shell> make_shell();

}  // namespace qn::platform
