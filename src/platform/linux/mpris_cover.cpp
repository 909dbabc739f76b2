/*
 * Loads cover art into memory from a local path or through an HTTP client, holding both to a
 * caller-given size limit. The file reader checks the opened descriptor before it allocates, then
 * fills a buffer of the size it saw. The web reader leaves transfer and limit to http::fetch and
 * judges the answer. Neither hands out an empty vector: no bytes is a failure.
 */
#include "platform/linux/mpris_cover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qn::platform::mpris {

std::expected<std::vector<uint8_t>, MediaError> read_file_cover(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(MediaError::Failed);
  struct stat st {};
  std::vector<uint8_t> bytes;
  // Type and size come from the open descriptor, not the path, so they describe the very file that
  // is read even if the path is replaced meanwhile.
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 && static_cast<uint64_t>(st.st_size) <= limit;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t filled = 0;
    // A read may return less than asked, so this goes on until the buffer is full, the file ends
    // or an error discards the lot.
    while (filled < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    // A file that reported 1000 bytes but ended after 600 is cut to 600, without trailing zeros.
    bytes.resize(filled);
  }
  ::close(fd);
  if (!ok || bytes.empty()) return std::unexpected(MediaError::Failed);
  return bytes;
}

std::expected<std::vector<uint8_t>, MediaError> read_web_cover(http::HttpClient& client, const std::string& url,
                                                               size_t limit, std::chrono::milliseconds timeout) {
  http::Request request;
  request.url = url;
  request.timeout = timeout;
  auto fetched = http::fetch(client, request, limit);
  if (!fetched) {
    return std::unexpected(fetched.error().kind == http::ErrorKind::Timeout ? MediaError::TimedOut
                                                                            : MediaError::Failed);
  }
  // An over-limit body is refused whole, since a truncated image is no use as a cover.
  if (fetched->status < 200 || fetched->status > 299 || fetched->body.over_limit || fetched->body.bytes.empty())
    return std::unexpected(MediaError::Failed);
  const std::string& b = fetched->body.bytes;
  return std::vector<uint8_t>(b.begin(), b.end());
}

}  // namespace qn::platform::mpris
