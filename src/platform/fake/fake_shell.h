#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace qn::platform {

// Records every folder and link it was asked to open; `fail` makes both calls report failure.
class FakeShell final : public Shell {
 public:
  std::vector<std::filesystem::path> folders;
  std::vector<std::string> uris;
  bool fail = false;

  bool open(const std::filesystem::path& folder) override {
    folders.push_back(folder);
    return !fail;
  }
  bool open_uri(std::string_view uri) override {
    uris.emplace_back(uri);
    return !fail;
  }
};

}  // namespace qn::platform
