/*
 * Works out the user's configuration, documents and temporary folders from environment variables
 * and, for documents, from the user-dirs.dirs file. Each lookup goes from the most specific source
 * to a fallback, and documents relies on roaming_app_data to locate that file. Only temp has an
 * answer in every environment; the other two return nothing when no absolute value turns up. The
 * folders are not checked for existence.
 */
#include <fstream>

#include "platform/linux/known_folders.h"

namespace qn::platform {
namespace {

// An absolute, non-empty value or nothing: the XDG rules say relative paths are to be ignored.
std::optional<std::filesystem::path> absolute_env(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

// Reads XDG_DOCUMENTS_DIR="..." from a user-dirs.dirs file. Only the two forms that file allows are
// understood: "$HOME/sub/path" and "/absolute/path".
std::optional<std::filesystem::path> documents_from_user_dirs(const std::filesystem::path& file,
                                                              const std::optional<std::string>& home) {
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  std::optional<std::filesystem::path> found;
  // A file that cannot be opened ends the loop at once and gives nothing. A later valid line
  // replaces an earlier one, as it would if a shell read the file.
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;
    std::string value = line.substr(i + key.size());
    if (value.size() < 2 || value.front() != '"') continue;
    size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    if (value.rfind("$HOME", 0) == 0) {
      if (!home || home->empty()) continue;
      // 5 is the length of "$HOME". With home "/home/u", "$HOME/Docs" leaves "/Docs" and gives
      // "/home/u/Docs"; "$HOMEX/Docs" leaves "X/Docs" and is skipped, being another variable.
      std::string rest = value.substr(5);
      if (!rest.empty() && rest[0] != '/') continue;
      found = std::filesystem::path(*home + rest);
    } else if (!value.empty() && value[0] == '/') {
      found = std::filesystem::path(value);
    }
  }
  return found;
}

}  // namespace

LinuxKnownFolders::LinuxKnownFolders() : env_(process_environment()) {}
LinuxKnownFolders::LinuxKnownFolders(EnvLookup env) : env_(std::move(env)) {}

std::optional<std::filesystem::path> LinuxKnownFolders::roaming_app_data() const {
  if (auto p = absolute_env(env_, "XDG_CONFIG_HOME")) return p;
  if (auto home = absolute_env(env_, "HOME")) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> LinuxKnownFolders::documents() const {
  if (auto p = absolute_env(env_, "XDG_DOCUMENTS_DIR")) return p;
  auto home = absolute_env(env_, "HOME");
  if (auto config = roaming_app_data()) {
    // The configuration folder can be known without HOME, through XDG_CONFIG_HOME; absolute
    // entries in the file then still count, and "$HOME" ones are skipped.
    std::optional<std::string> home_text;
    if (home) home_text = home->string();
    if (auto p = documents_from_user_dirs(*config / "user-dirs.dirs", home_text)) return p;
  }
  if (home) return *home / "Documents";
  return std::nullopt;
}

std::filesystem::path LinuxKnownFolders::temp() const {
  if (auto p = absolute_env(env_, "TMPDIR")) return *p;
  return "/tmp";
}

std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<LinuxKnownFolders>(); }

}  // namespace qn::platform
