#pragma once
#include <string>

#include "platform/environment.h"
#include "platform/shell.h"

namespace qn::platform {

// xdg-open, found on $PATH at each call and started with the folder or link as its one argument; its
// output goes nowhere and a small thread waits for it. The argument never begins with "-" (an
// absolute path begins with "/", a link with its scheme), so the opener cannot take it for an option.
class LinuxShell final : public Shell {
 public:
  LinuxShell();  // the process environment
  explicit LinuxShell(EnvLookup env);
  bool open(const std::filesystem::path& folder) override;
  bool open_uri(std::string_view uri) override;

  // "scheme:rest" with a scheme of a letter followed by letters, digits, "+", "-" or ".".
  static bool is_uri(std::string_view text);

 private:
  bool start_opener(std::string argument);

  EnvLookup env_;
};

}  // namespace qn::platform
