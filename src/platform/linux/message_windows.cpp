#include "platform/linux/message_windows.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "platform/linux/runtime_dir.h"
#include "platform/posix/errors.h"

namespace qn::platform {

using posix_impl::last_error;

namespace {

// One message on the wire: id, wparam, lparam in this machine's byte order (both ends run here).
constexpr size_t RECORD_SIZE = 4 + 8 + 8;
// Connections that were accepted but have not sent their message yet. A peer that connects and then
// says nothing must not pile up descriptors; the oldest is dropped past this.
constexpr size_t MAX_PENDING = 16;

using linux_impl::peer_uid_is;
using linux_impl::SocketAddress;

// Connects without blocking: a Unix socket connects at once, or fails at once when the owner's
// backlog is full (an owner that stopped reading must not hang the caller).
[[nodiscard]] std::expected<int, std::error_code> connect_socket(const SocketAddress& addr) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(last_error());
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr.addr), addr.length);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  return fd;
}

class LinuxMessageWindow final : public MessageWindow {
 public:
  // `path` is empty for an abstract name, which goes with the socket.
  LinuxMessageWindow(int listener, int epoll, std::filesystem::path path, dev_t dev, ino_t ino, uid_t user)
      : listener_(listener), epoll_(epoll), path_(std::move(path)), dev_(dev), ino_(ino), user_(user) {}

  ~LinuxMessageWindow() override {
    for (int fd : pending_) ::close(fd);
    // Remove the socket file only while it is still ours: a later owner may have replaced it.
    struct stat st {};
    if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
      ::unlink(path_.c_str());
    ::close(listener_);
    ::close(epoll_);
  }

  int fd() const override { return epoll_; }

  std::vector<WindowMessage> drain() override {
    std::vector<WindowMessage> out;
    // Connections accepted earlier come first, so messages keep the order in which they were posted.
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (read_message(*it, out)) {
        forget(*it);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (;;) {
      int c = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;  // EAGAIN: nothing more waiting
      }
      if (!peer_uid_is(c, user_)) {
        ::close(c);
        continue;
      }
      if (read_message(c, out)) {
        ::close(c);
        continue;
      }
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = c;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c, &ev) != 0) {
        ::close(c);
        continue;
      }
      pending_.push_back(c);
      if (pending_.size() > MAX_PENDING) {
        forget(pending_.front());
        pending_.pop_front();
      }
    }
    return out;
  }

 private:
  // True when the connection is done with: a message was read, the peer closed (a find), or it sent
  // something that is not a message. False while it has not sent anything yet.
  static bool read_message(int fd, std::vector<WindowMessage>& out) {
    unsigned char buf[RECORD_SIZE + 1];
    ssize_t n;
    do {
      n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    if (static_cast<size_t>(n) == RECORD_SIZE) {
      WindowMessage m;
      std::memcpy(&m.id, buf, 4);
      std::memcpy(&m.wparam, buf + 4, 8);
      std::memcpy(&m.lparam, buf + 12, 8);
      out.push_back(m);
    }
    return true;
  }

  void forget(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
  }

  int listener_;
  int epoll_;
  std::filesystem::path path_;
  dev_t dev_;
  ino_t ino_;
  uid_t user_;
  std::deque<int> pending_;
};

}  // namespace

LinuxMessageWindows::LinuxMessageWindows() : env_(process_environment()), user_(::geteuid()) {}
LinuxMessageWindows::LinuxMessageWindows(EnvLookup env, uid_t user) : env_(std::move(env)), user_(user) {}

std::expected<std::filesystem::path, std::error_code> LinuxMessageWindows::socket_path(std::string_view name) const {
  if (!linux_impl::valid_object_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  auto dir = linux_impl::private_runtime_dir(env_);
  if (!dir) return std::unexpected(dir.error());
  return *dir / (std::string(name) + ".window");
}

std::expected<SocketAddress, std::error_code> LinuxMessageWindows::abstract_address(std::string_view name) const {
  if (!linux_impl::valid_object_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return linux_impl::abstract_socket_address(linux_impl::abstract_socket_name(env_, std::string(name) + ".window"));
}

std::expected<int, std::error_code> LinuxMessageWindows::connect_to(const SocketAddress& addr) const {
  auto fd = connect_socket(addr);
  if (!fd) return fd;
  // Something listening under our name but run by another user is not our window.
  if (!peer_uid_is(*fd, user_)) {
    ::close(*fd);
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  return fd;
}

std::expected<int, std::error_code> LinuxMessageWindows::connect_to(std::string_view name) const {
  // The socket file first; a window that could not have one lives under its abstract name.
  std::error_code first = std::make_error_code(std::errc::no_such_file_or_directory);
  if (auto path = socket_path(name)) {
    if (auto addr = linux_impl::file_socket_address(*path)) {
      auto fd = connect_to(*addr);
      if (fd) return fd;
      first = fd.error();
    }
  }
  auto addr = abstract_address(name);
  if (!addr) return std::unexpected(addr.error());
  auto fd = connect_to(*addr);
  if (!fd) return std::unexpected(first);
  return fd;
}

// A listening, owner-checked window on `addr`; `file` is the socket file's path, empty for an
// abstract name.
std::expected<std::unique_ptr<MessageWindow>, std::error_code> LinuxMessageWindows::listen_on(
    const SocketAddress& addr, const std::filesystem::path& file) {
  int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return std::unexpected(last_error());
  auto fail = [&](std::error_code ec) -> std::unexpected<std::error_code> {
    ::close(listener);
    return std::unexpected(ec);
  };
  auto do_bind = [&] { return ::bind(listener, reinterpret_cast<const sockaddr*>(&addr.addr), addr.length); };

  if (do_bind() != 0) {
    if (errno != EADDRINUSE) return fail(last_error());
    // The name is taken by a live owner, or by a socket file that a crashed owner left behind: only a
    // refused connection tells the second case, and only then is the file ours to remove. An abstract
    // name is never left behind.
    if (file.empty()) return fail(std::make_error_code(std::errc::address_in_use));
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return fail(last_error());
    // A link, a folder or a plain file: not ours to remove, and no window.
    if (!S_ISSOCK(st.st_mode)) return fail(std::make_error_code(std::errc::not_a_socket));
    auto probe = connect_socket(addr);
    if (probe) {
      ::close(*probe);
      return fail(std::make_error_code(std::errc::address_in_use));
    }
    if (probe.error() != std::errc::connection_refused || st.st_uid != ::geteuid())
      return fail(std::make_error_code(std::errc::address_in_use));
    if (::unlink(file.c_str()) != 0 || do_bind() != 0) return fail(last_error());
  }
  // Owner-only before anyone can connect: nothing listens until listen() below.
  struct stat st {};
  if (!file.empty() && (::chmod(file.c_str(), 0600) != 0 || ::lstat(file.c_str(), &st) != 0)) {
    auto ec = last_error();
    ::unlink(file.c_str());
    return fail(ec);
  }
  auto unlink_file = [&] {
    if (!file.empty()) ::unlink(file.c_str());
  };
  if (::listen(listener, 16) != 0) {
    auto ec = last_error();
    unlink_file();
    return fail(ec);
  }
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  if (ep < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev) != 0) {
    auto ec = last_error();
    if (ep >= 0) ::close(ep);
    unlink_file();
    return fail(ec);
  }
  return std::make_unique<LinuxMessageWindow>(listener, ep, file, st.st_dev, st.st_ino, user_);
}

std::expected<std::unique_ptr<MessageWindow>, std::error_code> LinuxMessageWindows::create(std::string_view name) {
  if (!linux_impl::valid_object_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // In the private folder; where that cannot be had, or something that is not a socket of ours holds
  // the name there, under the abstract name, where find and post look next.
  if (auto path = socket_path(name)) {
    auto addr = linux_impl::file_socket_address(*path);
    if (!addr) return std::unexpected(addr.error());
    auto window = listen_on(*addr, *path);
    if (window || window.error() != std::errc::not_a_socket) return window;
  }
  auto addr = abstract_address(name);
  if (!addr) return std::unexpected(addr.error());
  return listen_on(*addr, {});
}

bool LinuxMessageWindows::find(std::string_view name) {
  auto fd = connect_to(name);
  if (!fd) return false;
  ::close(*fd);
  return true;
}

std::expected<void, std::error_code> LinuxMessageWindows::post(std::string_view name, uint32_t id, uint64_t wparam,
                                                               int64_t lparam) {
  auto fd = connect_to(name);
  if (!fd) return std::unexpected(fd.error());
  unsigned char buf[RECORD_SIZE];
  std::memcpy(buf, &id, 4);
  std::memcpy(buf + 4, &wparam, 8);
  std::memcpy(buf + 12, &lparam, 8);
  ssize_t n;
  do {
    n = ::send(*fd, buf, sizeof(buf), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  auto ec = n < 0 ? last_error() : std::error_code{};
  ::close(*fd);
  if (ec) return std::unexpected(ec);
  return {};
}

std::unique_ptr<MessageWindows> make_message_windows() { return std::make_unique<LinuxMessageWindows>(); }

}  // namespace qn::platform
