#include "platform/linux/runtime_dir.h"
#include "platform/linux/known_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/errors.h"

namespace qn::platform::linux_impl {
namespace {

// A folder we may keep sockets in: a real folder, ours, and closed to everyone else.
std::error_code check_private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::make_error_code(std::errc::permission_denied);
  return {};
}

[[nodiscard]] std::expected<std::filesystem::path, std::error_code> make_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  if (auto ec = check_private_dir(dir)) return std::unexpected(ec);
  return dir;
}

}  // namespace

[[nodiscard]] std::expected<std::filesystem::path, std::error_code> private_runtime_dir(const EnvLookup& env) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
    struct stat st {};
    if (::stat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      return make_private_dir(std::filesystem::path(*runtime) / "quartzNook");
  }
  auto temp = LinuxKnownFolders(env).temp();
  return make_private_dir(temp / ("quartzNook-" + std::to_string(::geteuid())));
}

bool valid_object_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qn::platform::linux_impl
