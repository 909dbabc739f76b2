/*
 * Chooses and checks the owner-only folder for this user's sockets, and builds Unix socket
 * addresses for files or abstract names. One path choice feeds both routes: private_runtime_dir
 * creates and verifies that folder, while abstract_socket_name only hashes its path, so it still
 * gives a name when the folder cannot be made.
 */
#include "platform/linux/runtime_dir.h"

#include "platform/linux/known_folders.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/errors.h"

namespace qn::platform::linux_impl {
using posix_impl::last_error;

namespace {

// A folder we may keep sockets in: a real folder, ours, and closed to everyone else.
std::error_code check_private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the directory test below even when
  // its target is ours.
  if (::lstat(dir.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::make_error_code(std::errc::permission_denied);
  return {};
}

[[nodiscard]] std::expected<std::filesystem::path, std::error_code> make_private_dir(const std::filesystem::path& dir) {
  // An existing folder is no error yet: mkdir leaves its owner and mode as they were, and the
  // check below judges new and old folders alike.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  if (auto ec = check_private_dir(dir)) return std::unexpected(ec);
  return dir;
}

}  // namespace

// The folder private_runtime_dir makes and checks.
static std::filesystem::path runtime_dir_candidate(const EnvLookup& env) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
    struct stat st {};
    // stat follows links here, unlike the check of our own folder inside. A runtime folder that is
    // missing or another user's falls through to the temporary folder.
    if (::stat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      return std::filesystem::path(*runtime) / "quartzNook";
  }
  return LinuxKnownFolders(env).temp() / ("quartzNook-" + std::to_string(::geteuid()));
}

[[nodiscard]] std::expected<std::filesystem::path, std::error_code> private_runtime_dir(const EnvLookup& env) {
  return make_private_dir(runtime_dir_candidate(env));
}

std::string abstract_socket_name(const EnvLookup& env, std::string_view file_name) {
  // FNV-1a of the folder keeps the name short: an abstract address has 107 bytes.
  const std::filesystem::path folder_meant = runtime_dir_candidate(env);
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : folder_meant.native()) h = (h ^ c) * 0x100000001b3ull;
  char folder[17];
  // Sixteen hex digits and the terminator fill the 17 bytes. With the leading NUL, the prefix, a
  // uid of up to ten digits and the separators, at most 40 bytes go before file_name.
  std::snprintf(folder, sizeof folder, "%016llx", static_cast<unsigned long long>(h));
  return std::string(1, '\0') + "quartzNook/" + std::to_string(::geteuid()) + "/" + folder + "/" +
         std::string(file_name);
}

std::expected<SocketAddress, std::error_code> file_socket_address(const std::filesystem::path& path) {
  SocketAddress a;
  a.addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // The terminator needs a byte too: with Linux's 108-byte sun_path, a path of 107 bytes fits and
  // one of 108 is refused.
  if (p.size() >= sizeof(a.addr.sun_path)) return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  std::memcpy(a.addr.sun_path, p.c_str(), p.size() + 1);
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
  return a;
}

std::expected<SocketAddress, std::error_code> abstract_socket_address(std::string_view name) {
  SocketAddress a;
  a.addr.sun_family = AF_UNIX;
  // No terminator is stored, so a name may fill sun_path to its last byte.
  if (name.size() > sizeof(a.addr.sun_path)) return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  std::memcpy(a.addr.sun_path, name.data(), name.size());
  // The length, not a terminator, ends an abstract name.
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  return a;
}

bool peer_uid_is(int fd, uid_t user) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
  return cred.uid == user;
}

bool valid_object_name(std::string_view name) {
  // With no slash and no leading dot, a name cannot be ".." or lead out of the folder it is joined
  // to.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qn::platform::linux_impl
