#pragma once
// Sockets for the LAN shelf: a TCP listener that waits a bounded time for each connection, blocking
// TCP streams with per-socket time-outs, and one UDP socket on a multicast group. Writing to a peer
// that went away is an error value, never a signal. Every socket is closed with its object and is
// never inherited by a child process. Objects are not shared between threads; the factory may be.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace qn::platform {

// A numeric address: "192.168.1.20" or "fe80::1", as the system writes it, and a port.
struct SocketAddress {
  std::string ip;
  uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};

// A numeric address read the way the system reads it: an IPv4 one ("192.168.1.20") in the first four
// bytes, an IPv6 one ("fe80::1") in all sixteen.
struct IpAddressBytes {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};
};
// Nothing for any other text: a name, a port or a scope after the address, an empty text.
std::optional<IpAddressBytes> parse_ip_address(std::string_view text);

enum class NetErrorKind : uint8_t {
  WouldBlock,  // nothing arrived within the wait
  TimedOut,    // the socket's receive or send time-out passed
  Oversize,    // a datagram longer than the buffer; it has been discarded
  Woken,       // the wait's Wakeup was raised
  Other,
};

struct NetError {
  NetErrorKind kind = NetErrorKind::Other;
  std::error_code code;  // the system's error, when there is one
};

template <class T>
using NetResult = std::expected<T, NetError>;

// A wait without a deadline.
inline constexpr std::chrono::milliseconds WAIT_FOREVER{-1};

// What lets another thread end a wait at once: a thread that waits on a listener or a socket for
// its event also waits on its Wakeup, so a stop or a change of settings is served without a timer.
// A raise is kept until one wait has seen it; raises before that count once.
class Wakeup {
 public:
  virtual ~Wakeup() = default;
  // From any thread.
  virtual void raise() = 0;
  // Waits at most `wait` (WAIT_FOREVER: no deadline) for a raise; true when one came (it is then
  // used up).
  virtual bool wait(std::chrono::milliseconds wait) = 0;
};

class TcpStream {
 public:
  virtual ~TcpStream() = default;
  // Time-outs of each blocking read and write; zero waits for ever.
  [[nodiscard]] virtual NetResult<void> set_timeouts(std::chrono::milliseconds receive,
                                                     std::chrono::milliseconds send) = 0;
  // Some bytes, at most into.size(); 0 once the peer has closed its sending side.
  [[nodiscard]] virtual NetResult<size_t> read(std::span<char> into) = 0;
  // All of the bytes or an error (a peer that closed is an error, not a signal).
  [[nodiscard]] virtual NetResult<void> write_all(std::span<const char> bytes) = 0;
  // Ends both directions at once; errors are ignored.
  virtual void shutdown() = 0;
  // The remote end; empty when the system cannot tell.
  virtual std::expected<SocketAddress, NetError> peer() const = 0;
};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  virtual uint16_t port() const = 0;
  // Waits at most `wait` for a connection (zero: only looks; WAIT_FOREVER: no deadline);
  // WouldBlock when none came, Woken when `wake` was raised first. The stream is blocking, without
  // time-outs until they are set.
  [[nodiscard]] virtual NetResult<std::unique_ptr<TcpStream>> accept(std::chrono::milliseconds wait,
                                                                     Wakeup* wake = nullptr) = 0;
};

struct Datagram {
  size_t size = 0;  // bytes placed at the start of the buffer
  SocketAddress from;
};

class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // One datagram; errors are the caller's to ignore.
  [[nodiscard]] virtual NetResult<void> send_to(std::span<const char> bytes, const SocketAddress& to) = 0;
  // Waits at most `wait` for one datagram (zero: only looks; WAIT_FOREVER: no deadline);
  // WouldBlock when none came, Woken when `wake` was raised first, Oversize when it did not fit
  // into `buffer`.
  [[nodiscard]] virtual NetResult<Datagram> receive(std::span<char> buffer, std::chrono::milliseconds wait,
                                                    Wakeup* wake = nullptr) = 0;
  // Drops every datagram that has arrived, unread.
  virtual void discard_queued() = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  // A listener on the IPv4 address (text, "0.0.0.0" for all) and port; port 0 takes a free one.
  [[nodiscard]] virtual NetResult<std::unique_ptr<TcpListener>> listen_tcp(const std::string& ip, uint16_t port,
                                                                           int backlog) = 0;
  // A connected stream, or the failure once `timeout` passed without one.
  [[nodiscard]] virtual NetResult<std::unique_ptr<TcpStream>> connect_tcp(const SocketAddress& to,
                                                                          std::chrono::milliseconds timeout) = 0;
  // An IPv4 socket bound to 0.0.0.0 at `port` (shared with other sockets that ask the same), a
  // member of `group` on the interface the system picks, hearing its own datagrams too. Failing
  // to join or to hear its own is not an error; failing to make or bind the socket is.
  [[nodiscard]] virtual NetResult<std::unique_ptr<UdpSocket>> open_multicast(const std::string& group,
                                                                             uint16_t port) = 0;
  // A Wakeup for the waits of this network's listeners and sockets.
  [[nodiscard]] virtual NetResult<std::unique_ptr<Wakeup>> make_wakeup() = 0;
};

// The sockets of this system.
std::shared_ptr<Network> make_network();

// "WouldBlock: Resource temporarily unavailable"-style text, for tests and reports.
std::string to_string(const NetError& error);

}  // namespace qn::platform
