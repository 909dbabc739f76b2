#pragma once
// The folder received files go to, from the configured folder (`localsend_save_dir`). The shelf
// uses it wherever it stores a file; the settings window shows it and opens it.
#include <filesystem>
#include <string_view>

#include "platform/known_folders.h"

namespace qn::shelf {

// The shelf's own folder under the fallback location.
inline constexpr std::string_view RECEIVE_FOLDER_NAME = "Cubby";

// The setting trimmed of Unicode white space at both ends when something is left (otherwise taken
// as it stands: not made absolute, not checked); else "Cubby" in the user's documents, or in the
// temporary folder when the documents folder is unknown or its name is not UTF-8. Never creates
// or tests the folder; cannot fail.
std::filesystem::path receive_dir(std::string_view save_dir, const platform::KnownFolders& folders);
// The same with the running system's folders.
std::filesystem::path receive_dir(std::string_view save_dir);

}  // namespace qn::shelf
