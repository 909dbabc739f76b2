#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/posix/errors.h"
#include "platform/posix/temp_file.h"

namespace qn::platform {
namespace {

using posix_impl::last_error;
namespace fs = std::filesystem;

// The kernel's own limit on links followed in one path.
constexpr int MAX_LINK_HOPS = 40;
constexpr size_t TEMP_RANDOM_CHARS = 10;
// How old a temporary file must be before another writer may take it for abandoned.
constexpr long ABANDONED_AFTER_SECONDS = 10;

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
    // A file only just made may not be locked yet by its writer: left for a later save.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::time(nullptr) - held.st_mtime > ABANDONED_AFTER_SECONDS &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(temp.c_str(), &now) == 0 && now.st_ino == held.st_ino &&
        now.st_dev == held.st_dev) {
      ::unlink(temp.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace

std::expected<void, std::error_code> create_private_folders(const fs::path& folder) {
  if (auto ec = make_dirs(folder)) return std::unexpected(ec);
  // EEXIST also stands for a file of that name, which no file can be put into.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return {};
}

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
  auto temp = posix_impl::create_exclusive_file(dir.empty() ? fs::path(".") : dir, temp_prefix(path),
                                                TEMP_RANDOM_CHARS, ".tmp");
  if (!temp) return std::unexpected(temp.error());
  const int fd = temp->fd;
  // The lock that tells another writer's clean-up this file is alive, held on a descriptor of its
  // own until the file is in place, so the written one can be closed before the rename (a watcher of
  // the folder then sees one finished write of the temporary file and one rename onto the file).
  const int lock_fd = ::open(temp->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  auto fail = [&](std::error_code ec) -> std::unexpected<std::error_code> {
    ::unlink(temp->path.c_str());
    ::close(fd);
    if (lock_fd >= 0) ::close(lock_fd);
    return std::unexpected(ec);
  };
  if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX) != 0) return fail(last_error());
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
  if (::close(fd) != 0) {
    const auto ec = last_error();
    ::unlink(temp->path.c_str());
    ::close(lock_fd);
    return std::unexpected(ec);
  }
  if (::rename(temp->path.c_str(), path.c_str()) != 0) {
    const auto ec = last_error();
    ::unlink(temp->path.c_str());
    ::close(lock_fd);
    return std::unexpected(ec);
  }
  ::close(lock_fd);
  // Make the rename itself durable.
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  remove_abandoned_temporaries(path);
  return {};
}

std::expected<std::string, ReadFailure> read_regular_file(const fs::path& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Unreadable);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(ReadFailure::NotAFile);
  }
  std::optional<ReadFailure> failure;
  std::string text;
  if (static_cast<uintmax_t>(st.st_size) > limit) failure = ReadFailure::TooLarge;
  char buf[8192];
  while (!failure) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = ReadFailure::Unreadable;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    // A file that grew since the fstat.
    if (text.size() > limit) failure = ReadFailure::TooLarge;
  }
  ::close(fd);
  if (failure) return std::unexpected(*failure);
  return text;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  auto text = read_regular_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool keep_copy_aside(const fs::path& requested, const fs::path& target, std::string_view suffix) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const fs::path copy = fs::path(target).concat(suffix);
  ::unlink(copy.c_str());
  if (::link(target.c_str(), copy.c_str()) == 0) return true;
  return target == requested && ::rename(target.c_str(), copy.c_str()) == 0;
}

}  // namespace qn::platform
