#pragma once
// A scripted UDP socket: the test queues what arrives, reads back what was sent, and decides what a
// wait for a datagram that never comes does (a test clock moves by the wait).
#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "platform/net.h"

namespace qn::platform {

class FakeUdpSocket final : public UdpSocket {
 public:
  struct Sent {
    std::string bytes;
    SocketAddress to;
  };
  // What the next receive gets: a datagram, or an error instead of one.
  struct Arrival {
    std::string bytes;
    SocketAddress from;
    std::optional<NetErrorKind> error;
  };

  std::vector<Sent> sent;
  std::deque<Arrival> arrivals;
  // Called with the wait of a receive that finds nothing queued.
  std::function<void(std::chrono::milliseconds)> on_idle_wait;
  int receives = 0;

  void arrive(std::string bytes, SocketAddress from) { arrivals.push_back({std::move(bytes), std::move(from), {}}); }

  NetResult<void> send_to(std::span<const char> bytes, const SocketAddress& to) override {
    sent.push_back({std::string(bytes.data(), bytes.size()), to});
    return {};
  }

  NetResult<Datagram> receive(std::span<char> buffer, std::chrono::milliseconds wait) override {
    ++receives;
    if (arrivals.empty()) {
      if (on_idle_wait) on_idle_wait(wait);
      return std::unexpected(NetError{NetErrorKind::WouldBlock, {}});
    }
    Arrival a = std::move(arrivals.front());
    arrivals.pop_front();
    if (a.error) return std::unexpected(NetError{*a.error, {}});
    if (a.bytes.size() > buffer.size()) return std::unexpected(NetError{NetErrorKind::Oversize, {}});
    std::memcpy(buffer.data(), a.bytes.data(), a.bytes.size());
    return Datagram{a.bytes.size(), std::move(a.from)};
  }
};

}  // namespace qn::platform
