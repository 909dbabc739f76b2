#pragma once
// A deliberately plain HTTP client for the receiver tests, on POSIX sockets of its own (not the
// platform layer the receiver uses): raw request bytes out, replies parsed just enough to check
// them. Every read gives up after a few seconds (stretched by the deadline scale), so a receiver
// that hangs fails the test instead of blocking it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/deadline.h"

namespace qn::test {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackClient {
 public:
  // Connects to 127.0.0.1:port, from `from_ip` (another loopback address) when given.
  static std::optional<LoopbackClient> connect(uint16_t port, const char* from_ip = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    LoopbackClient c(fd);
    const auto guard = scaled(std::chrono::seconds(5));
    timeval tv{static_cast<time_t>(guard.count() / 1000), static_cast<suseconds_t>(guard.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (from_ip != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from_ip, &local.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
    return c;
  }

  LoopbackClient(LoopbackClient&& o) noexcept : fd_(o.fd_), buffered_(std::move(o.buffered_)) { o.fd_ = -1; }
  LoopbackClient& operator=(LoopbackClient&& o) noexcept {
    std::swap(fd_, o.fd_);
    std::swap(buffered_, o.buffered_);
    return *this;
  }
  ~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void close_write() { ::shutdown(fd_, SHUT_WR); }

  // One reply (an interim 100 is a reply of its own, without a body).
  std::optional<HttpReply> reply() {
    std::string head;
    for (;;) {
      const size_t end = buffered_.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = buffered_.substr(0, end);
        buffered_.erase(0, end + 4);
        break;
      }
      if (!fill()) return std::nullopt;
    }
    HttpReply r;
    if (head.size() < 12 || !head.starts_with("HTTP/1.1 ")) return std::nullopt;
    r.status = std::stoi(head.substr(9, 3));
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
      const size_t next = head.find("\r\n", pos + 2);
      const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      if (const size_t colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = line.substr(colon + 2);
      }
      pos = next;
    }
    const std::string length = r.header("content-length");
    const size_t want = length.empty() ? 0 : std::stoul(length);
    while (buffered_.size() < want) {
      if (!fill()) return std::nullopt;
    }
    r.body = buffered_.substr(0, want);
    buffered_.erase(0, want);
    return r;
  }

  // True when the server closed the connection (nothing more arrives); false if bytes came.
  bool closed_by_server() {
    if (!buffered_.empty()) return false;
    char c = 0;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n > 0) buffered_ += c;
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

  int fd() const { return fd_; }

 private:
  explicit LoopbackClient(int fd) : fd_(fd) {}
  bool fill() {
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffered_;
};

}  // namespace qn::test
