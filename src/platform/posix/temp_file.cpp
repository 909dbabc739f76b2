/*
 * Creates temporary files under random names and reads files below a root without following links.
 * Both creation paths draw names until an exclusive open succeeds; the one below a root first
 * walks down folder by folder and keeps the last folder's descriptor for later renames and
 * deletion. A TempFile owns its descriptors and, until kept_ is set, the file on disk. Writing and
 * flushing must come before keep or a successful move_to, since both close the file and later
 * calls then fail with EBADF.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/crypto.h"
#include "platform/posix/temp_file.h"
#include "platform/temp_file.h"

namespace qn::platform {
namespace {

constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Clashes are astronomically rare with a few random characters; a folder full of our names is not.
constexpr int kAttempts = 100;

std::string os_error(int err) { return std::string(std::strerror(err)); }

// The folder `relative` below `root` as a descriptor, each component opened from the one above
// with O_NOFOLLOW (a link fails with ELOOP, a file with ENOTDIR) and made first when `create`.
std::expected<int, int> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                          bool create) {
  // An empty root means the current directory. There is no O_NOFOLLOW here, so the root itself may
  // be a link.
  int fd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  for (const std::filesystem::path& part : relative) {
    const std::string name = part.string();
    // Each component must be one plain name: ".." would climb out of the root, and an absolute
    // path brings "/" as its first component. A trailing slash gives an empty last component and
    // is refused too.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      ::close(fd);
      return std::unexpected(EINVAL);
    }
    // EEXIST is no failure here: the openat below decides whether what exists is a real folder.
    if (create && ::mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (next < 0) return std::unexpected(err);
    fd = next;
  }
  // The caller owns this descriptor; for an empty `relative` it is the root's own.
  return fd;
}

}  // namespace

namespace posix_impl {

std::expected<ExclusiveFile, std::error_code> create_exclusive_file(const std::filesystem::path& folder,
                                                                    std::string_view prefix, size_t random_chars,
                                                                    std::string_view suffix) {
  int err = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto random = crypto::random_text(kNameChars, random_chars);
    if (!random) return std::unexpected(std::make_error_code(std::errc::io_error));
    std::filesystem::path path = folder / (std::string(prefix) + *random + std::string(suffix));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return ExclusiveFile{fd, std::move(path)};
    err = errno;
    // Only a taken name is worth another draw; other errors, such as a missing folder, would just
    // repeat.
    if (err != EEXIST) break;
  }
  return std::unexpected(std::error_code(err, std::system_category()));
}

}  // namespace posix_impl

std::expected<TempFile, std::string> TempFile::create(const std::filesystem::path& folder, std::string_view prefix,
                                                      size_t random_chars, std::string_view suffix) {
  auto file = posix_impl::create_exclusive_file(folder, prefix, random_chars, suffix);
  if (!file) return std::unexpected(os_error(file.error().value()));
  return TempFile(file->fd, std::move(file->path));
}

std::expected<TempFile, std::string> TempFile::create_below(const std::filesystem::path& root,
                                                            const std::filesystem::path& relative,
                                                            std::string_view prefix, size_t random_chars,
                                                            std::string_view suffix) {
  auto dir = open_folder_below(root, relative, true);
  if (!dir) return std::unexpected(os_error(dir.error()));
  int err = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto random = crypto::random_text(kNameChars, random_chars);
    if (!random) {
      err = EIO;
      break;
    }
    const std::string name = std::string(prefix) + *random + std::string(suffix);
    const int fd = ::openat(*dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The folder's descriptor passes to the TempFile here, so it is closed below only when
    // creation fails.
    if (fd >= 0) return TempFile(fd, root / relative / name, *dir);
    err = errno;
    if (err != EEXIST) break;
  }
  ::close(*dir);
  return std::unexpected(os_error(err));
}

std::optional<std::string> read_file_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                           size_t limit) {
  auto dir = open_folder_below(root, relative.parent_path(), false);
  if (!dir) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer on a named pipe; the S_ISREG check then
  // turns the pipe away.
  const int fd = ::openat(*dir, relative.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(*dir);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) {
    // One byte more than the limit shows growth after fstat: with a limit of 10, a 10-byte file
    // reads 10 and then 0 and is returned, while one grown to 11 fills the buffer and gives
    // nothing.
    std::string bytes(limit + 1, '\0');
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0 && got <= limit) {
          bytes.resize(got);
          out = std::move(bytes);
        }
        break;
      }
      got += static_cast<size_t>(n);
      if (got == bytes.size()) break;  // longer than the limit
    }
  }
  ::close(fd);
  return out;
}

// The source is left with no descriptors and kept_ true, so its destructor neither closes nor
// deletes what now belongs to this object.
TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      path_(std::move(other.path_)),
      kept_(std::exchange(other.kept_, true)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    path_ = std::move(other.path_);
    kept_ = std::exchange(other.kept_, true);
  }
  return *this;
}

TempFile::~TempFile() { release(); }

// Resets what it releases, so a second call does nothing. The folder's descriptor is closed last
// because unlinkat still needs it.
void TempFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!kept_ && !path_.empty()) {
    if (dir_fd_ >= 0) {
      ::unlinkat(dir_fd_, path_.filename().c_str(), 0);
    } else {
      ::unlink(path_.c_str());
    }
  }
  kept_ = true;
  if (dir_fd_ >= 0) ::close(std::exchange(dir_fd_, -1));
}

std::expected<void, std::string> TempFile::write(std::span<const char> bytes) {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

// A failed fchmod leaves the file open and still due for deletion. A failing close can report a
// late write error, so the file is removed rather than kept incomplete.
std::expected<void, std::string> TempFile::keep(bool executable) {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  if (executable && ::fchmod(fd_, 0700) != 0) return std::unexpected(os_error(errno));
  // Cleared before the close, so release never closes the same number again.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path_.c_str());
    kept_ = true;
    return std::unexpected(os_error(err));
  }
  kept_ = true;
  return {};
}

std::expected<void, std::string> TempFile::flush_to_disk() {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  if (::fsync(fd_) != 0) return std::unexpected(os_error(errno));
  return {};
}

std::expected<bool, std::string> TempFile::move_to(const std::filesystem::path& target, bool replace) {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  // RENAME_NOREPLACE checks and renames in one step, so a file that appears meanwhile is kept.
  int rc = 0;
  // Renaming by bare file names through the descriptor keeps the file in the folder it was made
  // in, even if the path to that folder has changed meanwhile.
  if (dir_fd_ >= 0) {
    // Made below a root: the new name is in the same folder, reached through its descriptor.
    if (target.parent_path() != path_.parent_path()) return std::unexpected(os_error(EXDEV));
    rc = ::renameat2(dir_fd_, path_.filename().c_str(), dir_fd_, target.filename().c_str(),
                     replace ? 0 : RENAME_NOREPLACE);
  } else {
    rc = replace ? ::rename(path_.c_str(), target.c_str())
                 : ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  }
  if (rc != 0) {
    // Nothing has changed at this point: the descriptor stays open and the file is still deleted
    // on drop unless a later call keeps it.
    if (!replace && errno == EEXIST) return false;
    return std::unexpected(os_error(errno));
  }
  // From here path() gives the new name, and release no longer deletes it.
  path_ = target;
  kept_ = true;
  // The bytes are in place under their name; a failing close cannot take them back.
  ::close(std::exchange(fd_, -1));
  return true;
}

}  // namespace qn::platform
