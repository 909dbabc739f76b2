// /proc/self/smaps tells each mapping's file, permissions and how much of it is the process's own
// (anonymous) rather than the file's pages; madvise(MADV_DONTNEED) on a private file mapping drops
// its pages from the process, so one holding only the file's own pages reads them back unchanged.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/posix/temp_file.h"

namespace qn::platform {
namespace {

struct Mapping {
  uintptr_t start = 0, end = 0;
  std::string perms, path;
  long anonymous_kib = 0;
};

// Every mapping of the process, with its anonymous share.
std::vector<Mapping> mappings() {
  std::vector<Mapping> out;
  std::ifstream in("/proc/self/smaps");
  std::string line;
  while (std::getline(in, line)) {
    // A mapping's first line: "start-end perms offset dev inode [path]"; its fields follow as
    // "Name: value kB".
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      Mapping m;
      m.start = std::stoull(line.substr(0, dash), nullptr, 16);
      m.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
      std::istringstream fields(line.substr(space + 1));
      std::string offset, dev, inode;
      fields >> m.perms >> offset >> dev >> inode;
      std::getline(fields >> std::ws, m.path);
      out.push_back(std::move(m));
    } else if (!out.empty() && line.rfind("Anonymous:", 0) == 0) {
      out.back().anonymous_kib = std::stol(line.substr(10));
    }
  }
  return out;
}

}  // namespace

MemoryMark mark_memory() {
  MemoryMark mark;
  for (const Mapping& m : mappings()) {
    if (!m.path.empty() && m.path.front() == '/') mark.files.insert(m.path);
  }
  return mark;
}

void give_back_memory(const MemoryMark& mark) {
  malloc_trim(0);
  for (const Mapping& m : mappings()) {
    if (m.path.empty() || m.path.front() != '/' || mark.files.contains(m.path)) continue;
    // Private and read-only, nothing of it the process's own: the file holds every page as it is.
    if (m.perms.size() < 4 || m.perms[1] == 'w' || m.perms[3] != 'p' || m.anonymous_kib != 0) continue;
    (void)madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED);
  }
}

std::expected<SpillFile, std::string> SpillFile::create(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, unnamed at once.
    auto named = posix_impl::create_exclusive_file(folder, ".qn-spill-", 12, "");
    if (!named) return std::unexpected(named.error().message());
    ::close(named->fd);
    fd = ::open(named->path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    const int err = errno;
    ::unlink(named->path.c_str());
    if (fd < 0) return std::unexpected(std::string(std::strerror(err)));
  }
  return SpillFile(fd);
}

SpillFile::SpillFile(SpillFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

SpillFile& SpillFile::operator=(SpillFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<uint64_t, std::string> SpillFile::put(std::span<const std::byte> bytes) {
  const uint64_t at = size_;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string(std::strerror(n < 0 ? errno : EIO)));
    done += static_cast<size_t>(n);
  }
  size_ += bytes.size();
  return at;
}

std::expected<void, std::string> SpillFile::get(uint64_t offset, std::span<std::byte> out) const {
  if (offset > size_ || out.size() > size_ - offset) return std::unexpected(std::string("beyond the spilled bytes"));
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string(std::strerror(n < 0 ? errno : EIO)));
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace qn::platform
