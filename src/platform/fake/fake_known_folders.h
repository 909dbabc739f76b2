#pragma once
#include "platform/known_folders.h"

namespace qn::platform {

// Folders set by the test; an unset folder is "cannot be determined".
class FakeKnownFolders final : public KnownFolders {
 public:
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> docs;
  std::filesystem::path tmp = "/tmp";

  std::optional<std::filesystem::path> roaming_app_data() const override { return roaming; }
  std::optional<std::filesystem::path> documents() const override { return docs; }
  std::filesystem::path temp() const override { return tmp; }
};

}  // namespace qn::platform
