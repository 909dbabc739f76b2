/*
 * Chooses the folder for received files by falling through the configured text, the documents
 * folder and the temporary folder; the one-argument form passes the system's folders to the other,
 * which makes the choice.
 */
#include "shelf/receive_dir.h"

#include "app/system_defaults.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::shelf {

std::filesystem::path receive_dir(std::string_view save_dir, const platform::KnownFolders& folders) {
  const std::string_view trimmed = trim_white_space(save_dir);
  if (!trimmed.empty()) return std::filesystem::path(trimmed);
  const std::optional<std::filesystem::path> documents = folders.documents();
  if (documents && is_valid_utf8(documents->native())) return *documents / RECEIVE_FOLDER_NAME;
  return folders.temp() / RECEIVE_FOLDER_NAME;
}

std::filesystem::path receive_dir(std::string_view save_dir) { return receive_dir(save_dir, app::system_folders()); }

}  // namespace qn::shelf
