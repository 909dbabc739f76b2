#pragma once
// Scripted sockets. The UDP socket: the test queues what arrives, reads back what was sent, and
// decides what a wait for a datagram that never comes does (a test clock moves by the wait). The
// TCP stream: reads hand out the scripted input (at most `piece` bytes each), writes are recorded.
// The listener hands out queued streams and records how long each accept would wait. The wakeup
// records its waits; a raised one ends the next wait on it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net.h"

namespace qn::platform {

class FakeWakeup final : public Wakeup {
 public:
  bool raised = false;
  std::vector<std::chrono::milliseconds> waits;  // of every wait that found no raise
  // Called with the wait of a wait that finds no raise.
  std::function<void(std::chrono::milliseconds)> on_wait;

  void raise() override { raised = true; }
  bool wait(std::chrono::milliseconds wait) override {
    if (take()) return true;
    waits.push_back(wait);
    if (on_wait) on_wait(wait);
    return take();
  }
  bool take() { return std::exchange(raised, false); }
};

inline bool take_fake_wakeup(Wakeup* wake) {
  auto* fake = dynamic_cast<FakeWakeup*>(wake);
  return fake != nullptr && fake->take();
}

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
  std::function<void(const Sent&)> on_send;
  std::deque<Arrival> arrivals;
  // Called with the wait of a receive that finds nothing queued.
  std::function<void(std::chrono::milliseconds)> on_idle_wait;
  int receives = 0;
  std::vector<std::chrono::milliseconds> idle_waits;
  int discarded = 0;

  void arrive(std::string bytes, SocketAddress from) { arrivals.push_back({std::move(bytes), std::move(from), {}}); }

  NetResult<void> send_to(std::span<const char> bytes, const SocketAddress& to) override {
    sent.push_back({std::string(bytes.data(), bytes.size()), to});
    if (on_send) on_send(sent.back());
    return {};
  }

  void discard_queued() override {
    discarded += static_cast<int>(arrivals.size());
    arrivals.clear();
  }

  NetResult<Datagram> receive(std::span<char> buffer, std::chrono::milliseconds wait, Wakeup* wake) override {
    ++receives;
    if (arrivals.empty() && take_fake_wakeup(wake)) return std::unexpected(NetError{NetErrorKind::Woken, {}});
    if (arrivals.empty()) {
      idle_waits.push_back(wait);
      if (on_idle_wait) on_idle_wait(wait);
      if (take_fake_wakeup(wake)) return std::unexpected(NetError{NetErrorKind::Woken, {}});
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

class FakeTcpStream final : public TcpStream {
 public:
  explicit FakeTcpStream(std::string input = {}) : input(std::move(input)) {}

  std::string input;
  size_t pos = 0;
  size_t piece = SIZE_MAX;
  // What a read at the end of the input gets instead of the end of the stream.
  std::optional<NetErrorKind> error_at_end;
  std::string output;
  bool shut = false;
  SocketAddress remote{"127.0.0.1", 40000};

  NetResult<void> set_timeouts(std::chrono::milliseconds, std::chrono::milliseconds) override { return {}; }
  NetResult<size_t> read(std::span<char> into) override {
    if (pos == input.size()) {
      if (error_at_end) return std::unexpected(NetError{*error_at_end, {}});
      return 0;
    }
    const size_t n = std::min({into.size(), piece, input.size() - pos});
    std::memcpy(into.data(), input.data() + pos, n);
    pos += n;
    return n;
  }
  NetResult<void> write_all(std::span<const char> bytes) override {
    output.append(bytes.data(), bytes.size());
    return {};
  }
  void shutdown() override { shut = true; }
  std::expected<SocketAddress, NetError> peer() const override { return remote; }
};

class FakeTcpListener final : public TcpListener {
 public:
  std::deque<std::unique_ptr<TcpStream>> pending;
  std::vector<std::chrono::milliseconds> waits;  // of every accept that found nothing
  std::function<void(std::chrono::milliseconds)> on_idle_wait;

  uint16_t port() const override { return 53318; }
  NetResult<std::unique_ptr<TcpStream>> accept(std::chrono::milliseconds wait, Wakeup* wake) override {
    if (pending.empty()) {
      if (take_fake_wakeup(wake)) return std::unexpected(NetError{NetErrorKind::Woken, {}});
      waits.push_back(wait);
      if (on_idle_wait) on_idle_wait(wait);
      if (take_fake_wakeup(wake)) return std::unexpected(NetError{NetErrorKind::Woken, {}});
      return std::unexpected(NetError{NetErrorKind::WouldBlock, {}});
    }
    auto stream = std::move(pending.front());
    pending.pop_front();
    return stream;
  }
};

}  // namespace qn::platform
