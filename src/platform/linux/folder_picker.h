#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/folder_picker.h"

namespace qn::platform {

enum class FolderDialog : uint8_t { Zenity, KDialog };

// One of the two dialog programs desktops ship, run by its path with its arguments (never through a
// shell); its answer is what it writes to its standard output, its standard error goes nowhere.
class LinuxFolderPicker final : public FolderPicker {
 public:
  LinuxFolderPicker(std::filesystem::path program, FolderDialog kind);
  std::optional<std::string> pick_folder(std::string_view title) override;

  // The program's arguments for a folder chooser titled `title`.
  static std::vector<std::string> dialog_args(FolderDialog kind, std::string_view title);
  // What the dialog printed, as a path: the one line end it ends with dropped (nothing else is
  // trimmed); nothing when it is not UTF-8.
  static std::optional<std::string> read_answer(std::string_view printed);

 private:
  std::filesystem::path program_;
  FolderDialog kind_;
};

// zenity on $PATH, else kdialog; nothing when neither is there.
std::unique_ptr<FolderPicker> find_folder_picker(const EnvLookup& env);

// A folder path is far shorter than this; a longer answer is not a path.
inline constexpr size_t FOLDER_ANSWER_LIMIT = 64 * 1024;

}  // namespace qn::platform
