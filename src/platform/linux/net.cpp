/*
 * Implements TCP streams, listeners, multicast UDP sockets and wakeups on Linux descriptors,
 * taking numeric IP addresses without name lookup. LinuxNetwork sets up a descriptor inside an Fd
 * and moves it into the object it returns, so an early error return closes it. Accepting,
 * receiving datagrams and waiting for a connect go through wait_for, which polls the descriptor,
 * together with a wakeup if one is given. Listeners and UDP sockets stay non-blocking behind that
 * poll, while TCP streams are blocking and depend on their socket timeouts.
 */
#include "platform/linux/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/errors.h"

namespace qn::platform {
namespace {

using std::chrono::milliseconds;

// Reads errno, so it has to run straight after the failed call, before another system call can
// overwrite it.
NetError fail(NetErrorKind kind = NetErrorKind::Other) { return {kind, posix_impl::last_error()}; }

// A descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  // The source is left at -1, so its destructor does not close the descriptor that moved here.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  // Swaps instead of closing: the descriptor held before goes to `o` and is closed when `o` is
  // destroyed.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Converts to poll's int milliseconds: -1 waits without end, zero or less only checks, and a wait
// too long for an int is capped at its maximum, about 24 days.
int poll_timeout(milliseconds wait) {
  if (wait == WAIT_FOREVER) return -1;
  if (wait.count() <= 0) return 0;
  return wait.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(wait.count());
}

// An eventfd: a raise adds to its counter, a wait that sees it reads the counter back to zero.
class LinuxWakeup final : public Wakeup {
 public:
  explicit LinuxWakeup(Fd fd) : fd_(std::move(fd)) {}
  void raise() override {
    // An eventfd takes writes of exactly 8 bytes. The result can be ignored: a write refused
    // because the counter is full means a raise is already waiting.
    const uint64_t one = 1;
    (void)!::write(fd_.get(), &one, sizeof one);
  }
  bool wait(milliseconds wait) override;
  int fd() const { return fd_.get(); }
  // Used up a raise that is there, without waiting.
  bool take() {
    uint64_t count = 0;
    // The read resets the counter, so several raises before one wait count as a single wake. It
    // relies on the eventfd being non-blocking: with nothing raised the read fails at once and
    // this returns false.
    return ::read(fd_.get(), &count, sizeof count) == sizeof count;
  }

 private:
  Fd fd_;
};

enum class Ready : uint8_t { Fd, Woken, Timeout };

// Waits for `events` on `fd` (none: -1) or for the wakeup, whichever comes first; the descriptor's
// event wins when both are there, so the raise stays for the next wait.
NetResult<Ready> wait_for(int fd, short events, milliseconds wait, Wakeup* wake = nullptr) {
  // A null `wake` casts to null, and its slot then gets descriptor -1, which poll ignores.
  // LinuxWakeup::wait uses the same rule the other way round, passing -1 as `fd`.
  auto* linux_wake = dynamic_cast<LinuxWakeup*>(wake);
  pollfd p[2] = {{fd, events, 0}, {linux_wake != nullptr ? linux_wake->fd() : -1, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(p, 2, poll_timeout(wait));
    if (n == 0) return Ready::Timeout;
    if (n < 0) {
      if (errno != EINTR) return std::unexpected(fail());
      continue;
    }
    // Errors and hang-ups set revents without being asked for, so Ready::Fd means the descriptor
    // needs attention, not that the operation will succeed; the caller's next call on it finds
    // out.
    if (p[0].revents != 0) return Ready::Fd;
    // When another waiter has already used up the raise, take() fails and the loop polls again
    // instead of reporting a wake that is gone.
    if (linux_wake != nullptr && linux_wake->take()) return Ready::Woken;
  }
}

// A poll error comes back as false, the same as a timeout.
bool LinuxWakeup::wait(milliseconds wait) {
  auto ready = wait_for(-1, 0, wait, this);
  return ready && *ready == Ready::Woken;
}

NetError woken() { return {NetErrorKind::Woken, {}}; }

// Tries IPv4 first, then IPv6, and sets `len` to the size of the matching structure, as bind and
// connect expect. A host name fails both and gives false, with `len` untouched.
bool to_sockaddr(const SocketAddress& a, sockaddr_storage& out, socklen_t& len) {
  std::memset(&out, 0, sizeof out);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (::inet_pton(AF_INET, a.ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(a.port);
    len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (::inet_pton(AF_INET6, a.ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(a.port);
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// The reverse of to_sockaddr, with the port back in host byte order. A family other than IPv4 or
// IPv6 gives a default SocketAddress.
SocketAddress from_sockaddr(const sockaddr_storage& s) {
  char text[INET6_ADDRSTRLEN] = {};
  if (s.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&s);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return {text, ntohs(v4->sin_port)};
  }
  if (s.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&s);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return {text, ntohs(v6->sin6_port)};
  }
  return {};
}

NetError invalid_address() { return {NetErrorKind::Other, std::make_error_code(std::errc::invalid_argument)}; }

class LinuxTcpStream final : public TcpStream {
 public:
  explicit LinuxTcpStream(Fd fd) : fd_(std::move(fd)) {}

  NetResult<void> set_timeouts(milliseconds receive, milliseconds send) override {
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs. Zero in
    // both fields tells the kernel not to time out at all.
    auto tv = [](milliseconds ms) {
      timeval t{};
      t.tv_sec = static_cast<time_t>(ms.count() / 1000);
      t.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
      return t;
    };
    const timeval r = tv(receive), s = tv(send);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0 ||
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0) {
      return std::unexpected(fail());
    }
    return {};
  }

  NetResult<size_t> read(std::span<char> into) override {
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), into.data(), into.size(), 0);
      // Zero is passed on as a success: for a non-empty buffer it means the peer has finished
      // sending.
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      // The stream is blocking, so EAGAIN here means the receive timeout from set_timeouts ran
      // out.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(fail(NetErrorKind::TimedOut));
      return std::unexpected(fail());
    }
  }

  // Succeeds only once the kernel has taken all the bytes. After an error part of them may already
  // be sent and the caller is not told how many, so repeating the call could duplicate data. The
  // send timeout applies to each send, not to the whole transfer.
  NetResult<void> write_all(std::span<const char> bytes) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
      // that could end the process.
      const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(fail(NetErrorKind::TimedOut));
        return std::unexpected(fail());
      }
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
  }

  // Ends both directions, which releases a thread blocked in read or write_all, but keeps the
  // descriptor open. Its number therefore cannot be reused under that thread; closing is left to
  // the destructor.
  void shutdown() override { ::shutdown(fd_.get(), SHUT_RDWR); }

  std::expected<SocketAddress, NetError> peer() const override {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&s), &len) != 0) return std::unexpected(fail());
    return from_sockaddr(s);
  }

 private:
  Fd fd_;
};

class LinuxTcpListener final : public TcpListener {
 public:
  LinuxTcpListener(Fd fd, uint16_t port) : fd_(std::move(fd)), port_(port) {}

  uint16_t port() const override { return port_; }

  NetResult<std::unique_ptr<TcpStream>> accept(milliseconds wait, Wakeup* wake) override {
    auto ready = wait_for(fd_.get(), POLLIN, wait, wake);
    if (!ready) return std::unexpected(ready.error());
    if (*ready == Ready::Woken) return std::unexpected(woken());
    // A timeout and a connection that vanished before accept4 both come out as WouldBlock, so the
    // caller can treat them alike and simply accept again.
    if (*ready == Ready::Timeout) return std::unexpected(NetError{NetErrorKind::WouldBlock, {}});
    // The listener is non-blocking, so a connection that vanished between poll and accept does not
    // hang here; the accepted socket is blocking (accept4 does not pass O_NONBLOCK on).
    const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(fail(NetErrorKind::WouldBlock));
      return std::unexpected(fail());
    }
    return std::make_unique<LinuxTcpStream>(Fd(fd));
  }

 private:
  Fd fd_;
  uint16_t port_;
};

class LinuxUdpSocket final : public UdpSocket {
 public:
  explicit LinuxUdpSocket(Fd fd) : fd_(std::move(fd)) {}

  NetResult<void> send_to(std::span<const char> bytes, const SocketAddress& to) override {
    sockaddr_storage s{};
    socklen_t len = 0;
    if (!to_sockaddr(to, s, len)) return std::unexpected(invalid_address());
    for (;;) {
      const ssize_t n =
          ::sendto(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&s), len);
      if (n >= 0) return {};
      if (errno != EINTR) return std::unexpected(fail());
    }
  }

  void discard_queued() override {
    char byte = 0;
    // Reading one byte takes the whole datagram off the queue, and an empty datagram returns 0 and
    // is dropped too. The loop ends at the first error other than EINTR, normally EAGAIN on an
    // empty queue.
    while (::recv(fd_.get(), &byte, 1, MSG_DONTWAIT | MSG_TRUNC) >= 0 || errno == EINTR) {
    }
  }

  NetResult<Datagram> receive(std::span<char> buffer, milliseconds wait, Wakeup* wake) override {
    auto ready = wait_for(fd_.get(), POLLIN, wait, wake);
    if (!ready) return std::unexpected(ready.error());
    if (*ready == Ready::Woken) return std::unexpected(woken());
    if (*ready == Ready::Timeout) return std::unexpected(NetError{NetErrorKind::WouldBlock, {}});
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    for (;;) {
      // MSG_TRUNC makes the call return the datagram's real length, so an oversize one shows.
      const ssize_t n = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&s), &len);
      if (n >= 0) {
        // With a 1500-byte buffer, a 2000-byte datagram returns 2000 and is reported as Oversize.
        // It has already left the queue, so the next receive gets the one after it.
        if (static_cast<size_t>(n) > buffer.size()) return std::unexpected(NetError{NetErrorKind::Oversize, {}});
        return Datagram{static_cast<size_t>(n), from_sockaddr(s)};
      }
      if (errno == EINTR) continue;
      // Readiness from poll is no promise: Linux may drop a datagram with a bad checksum at this
      // point. MSG_DONTWAIT makes that a WouldBlock instead of a hang.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(fail(NetErrorKind::WouldBlock));
      return std::unexpected(fail());
    }
  }

 private:
  Fd fd_;
};

}  // namespace

NetResult<std::unique_ptr<TcpListener>> LinuxNetwork::listen_tcp(const std::string& ip, uint16_t port, int backlog) {
  sockaddr_storage s{};
  socklen_t len = 0;
  // to_sockaddr accepts IPv6 too, but the socket below is IPv4, so an IPv6 address is refused
  // here.
  if (!to_sockaddr({ip, port}, s, len) || s.ss_family != AF_INET) return std::unexpected(invalid_address());
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::unexpected(fail());
  // Lets a restarted program take its port back while old connections linger in TIME_WAIT; on
  // Linux it never lets two listeners share a port.
  const int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&s), len) != 0) return std::unexpected(fail());
  if (::listen(fd.get(), backlog) != 0) return std::unexpected(fail());
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  // With port 0 the kernel picks a free port at bind, so the number that port() reports is asked
  // back from the socket.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0) return std::unexpected(fail());
  const uint16_t bound_port = from_sockaddr(bound).port;
  return std::make_unique<LinuxTcpListener>(std::move(fd), bound_port);
}

NetResult<std::unique_ptr<TcpStream>> LinuxNetwork::connect_tcp(const SocketAddress& to, milliseconds timeout) {
  sockaddr_storage s{};
  socklen_t len = 0;
  if (!to_sockaddr(to, s, len)) return std::unexpected(invalid_address());
  // Non-blocking for the connect alone, so that `timeout` bounds the wait rather than the kernel's
  // own, much longer limit.
  Fd fd(::socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::unexpected(fail());
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&s), len) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(fail());
    // No wakeup is passed, so a result other than Ready::Fd can only be a timeout.
    auto ready = wait_for(fd.get(), POLLOUT, timeout);
    if (!ready) return std::unexpected(ready.error());
    if (*ready != Ready::Fd)
      return std::unexpected(NetError{NetErrorKind::TimedOut, std::make_error_code(std::errc::timed_out)});
    // The socket turns writable when the connect fails as well as when it succeeds; SO_ERROR tells
    // which, with 0 for connected.
    int err = 0;
    socklen_t err_len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) return std::unexpected(fail());
    if (err != 0) return std::unexpected(NetError{NetErrorKind::Other, {err, std::system_category()}});
  }
  // Back to blocking, which LinuxTcpStream needs: on a non-blocking socket each read without data
  // would at once look like a timeout.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(fail());
  return std::make_unique<LinuxTcpStream>(std::move(fd));
}

NetResult<std::unique_ptr<UdpSocket>> LinuxNetwork::open_multicast(const std::string& group, uint16_t port) {
  in_addr group_addr{};
  if (::inet_pton(AF_INET, group.c_str(), &group_addr) != 1) return std::unexpected(invalid_address());
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::unexpected(fail());
  // Must be set before bind. It lets several sockets that set it share the UDP port, so other
  // programs on this machine can listen to the same group.
  const int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  // Bound to the wildcard address rather than the group, so datagrams sent directly to this host
  // on `port` arrive here too.
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::unexpected(fail());
  ip_mreq membership{};
  membership.imr_multiaddr = group_addr;
  membership.imr_interface.s_addr = htonl(INADDR_ANY);
  ::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
  // Datagrams this host sends to the group are also delivered to members on the same host, so
  // programs on one machine can see each other.
  const unsigned char loop = 1;
  ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  return std::make_unique<LinuxUdpSocket>(std::move(fd));
}

NetResult<std::unique_ptr<Wakeup>> LinuxNetwork::make_wakeup() {
  // EFD_NONBLOCK is what lets LinuxWakeup::take check for a raise without waiting.
  Fd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.valid()) return std::unexpected(fail());
  return std::make_unique<LinuxWakeup>(std::move(fd));
}

std::shared_ptr<Network> make_network() { return std::make_shared<LinuxNetwork>(); }

}  // namespace qn::platform
