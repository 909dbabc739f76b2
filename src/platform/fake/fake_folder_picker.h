#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_picker.h"

namespace qn::platform {

// Answers every dialog with `answer` (nothing: cancelled) and records the titles it was shown with.
class FakeFolderPicker final : public FolderPicker {
 public:
  std::optional<std::string> answer;
  std::vector<std::string> titles;

  std::optional<std::string> pick_folder(std::string_view title) override {
    titles.emplace_back(title);
    return answer;
  }
};

}  // namespace qn::platform
