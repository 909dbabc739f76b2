#include "platform/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/errors.h"

namespace qn::platform {
namespace {

using linux_impl::last_error;

std::error_code make_dirs(const std::filesystem::path& dir) {
  if (dir.empty() || ::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) return {};
  if (errno != ENOENT) return last_error();
  if (auto ec = make_dirs(dir.parent_path())) return ec;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  return {};
}

}  // namespace

std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder) {
  if (auto ec = make_dirs(folder)) return std::unexpected(ec);
  // EEXIST also stands for a file of that name, which no file can be put into.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return {};
}

[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                                         std::string_view bytes) {
  auto dir = path.parent_path();
  if (auto ec = make_dirs(dir)) return std::unexpected(ec);
  // Hidden and with another extension, so nothing scanning the folder takes it for an entry.
  const std::string tmp = (dir / ("." + path.filename().string() + ".tmp")).string();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error());
  // An old temporary may have been made with other rights.
  if (::fchmod(fd, 0600) != 0) {
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  auto fail = [&](std::error_code ec) -> std::unexpected<std::error_code> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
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
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  // Make the rename itself durable.
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace qn::platform
