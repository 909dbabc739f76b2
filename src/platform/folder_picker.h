#pragma once
// The desktop's dialog for choosing a folder (the settings window's receive folder). The dialog is
// modal: the call returns only once it is closed, so the caller's window draws nothing meanwhile.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qn::platform {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Shows the dialog under `title` and waits for it. The chosen folder's path as the dialog gave it
  // (UTF-8, not trimmed, not checked); nothing when it was cancelled or could not be shown.
  virtual std::optional<std::string> pick_folder(std::string_view title) = 0;
};

// The desktop's folder dialog; nullptr when the system has none.
[[nodiscard]] std::unique_ptr<FolderPicker> make_folder_picker();

}  // namespace qn::platform
