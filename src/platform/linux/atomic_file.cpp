#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/linux/errors.h"
#include "platform/linux/temp_file.h"

namespace qn::platform {
namespace {

using linux_impl::last_error;
namespace fs = std::filesystem;

// The kernel's own limit on links followed in one path.
constexpr int MAX_LINK_HOPS = 40;
constexpr size_t TEMP_RANDOM_CHARS = 10;

std::error_code make_dirs(const fs::path& dir) {
  if (dir.empty() || ::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) return {};
  if (errno != ENOENT) return last_error();
  if (auto ec = make_dirs(dir.parent_path())) return ec;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  return {};
}

std::string temp_prefix(const fs::path& path) { return "." + path.filename().string() + "."; }

// Temporaries of `path` whose writer is gone. A live writer holds the lock on its file from creation
// until after the rename, so a lock we can take means nobody is writing it any more.
void remove_abandoned_temporaries(const fs::path& path) {
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string prefix = temp_prefix(path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.size() != prefix.size() + TEMP_RANDOM_CHARS + 4 || !name.starts_with(prefix) || !name.ends_with(".tmp"))
      continue;
    const fs::path temp = dir / fs::path(name);
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, now {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(temp.c_str(), &now) == 0 && now.st_ino == held.st_ino &&
        now.st_dev == held.st_dev) {
      ::unlink(temp.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace

fs::path atomic_write_target(const fs::path& path) {
  fs::path at = path;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return path;  // a dangling link: replaced
    if (S_ISREG(st.st_mode)) return at;
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    const fs::path next(target);
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return path;
}

[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const fs::path& requested,
                                                                         std::string_view bytes) {
  const fs::path path = atomic_write_target(requested);
  const fs::path dir = path.parent_path();
  if (auto ec = make_dirs(dir)) return std::unexpected(ec);
  auto temp = linux_impl::create_exclusive_file(dir.empty() ? fs::path(".") : dir, temp_prefix(path),
                                                TEMP_RANDOM_CHARS, ".tmp");
  if (!temp) return std::unexpected(temp.error());
  const int fd = temp->fd;
  auto fail = [&](std::error_code ec) -> std::unexpected<std::error_code> {
    ::unlink(temp->path.c_str());
    ::close(fd);
    return std::unexpected(ec);
  };
  // Held until the file is in place, so that another writer's clean-up leaves it alone.
  if (::flock(fd, LOCK_EX) != 0) return fail(last_error());
  // The creation mode is narrowed by the umask; the file is owner-only whatever it is.
  if (::fchmod(fd, 0600) != 0) return fail(last_error());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(last_error());
  if (::rename(temp->path.c_str(), path.c_str()) != 0) return fail(last_error());
  ::close(fd);  // in place already, and its bytes on disk
  // Make the rename itself durable.
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  remove_abandoned_temporaries(path);
  return {};
}

}  // namespace qn::platform
