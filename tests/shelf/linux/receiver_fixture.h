#pragma once
// The receiver's accept loop on 127.0.0.1 (a free port) with a test clock, a recording clipboard
// and a temporary receive folder; no discovery, so nothing is sent to any group.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "loopback_client.h"
#include "platform/net.h"
#include "shelf/receiver.h"
#include "support/deadline.h"
#include "support/temp_dir.h"
#include "support/threads.h"

namespace qn::shelf::test {

using qn::test::HttpReply;
using qn::test::LoopbackClient;

// Waits (bounded) for a condition that other threads make true.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + qn::test::scaled(limit);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// True once the receiver has read every byte that `c` sent to it on `port` (its socket's receive
// queue is empty) and every connection thread of it waits in the kernel: whatever it does with its
// clock on reading those bytes (a head's deadline from its first byte, an upload's first window) is
// done, so the test clock may move. Without this a loaded machine can let the test's move come
// first, and the deadline would count from the later time.
inline bool taken_in(const LoopbackClient& c, uint16_t port) {
  sockaddr_in mine{};
  socklen_t length = sizeof mine;
  if (::getsockname(c.fd(), reinterpret_cast<sockaddr*>(&mine), &length) != 0) return false;
  // The receiver's end: its local port is `port`, its remote port ours.
  const std::string ends = fmt::format(":{:04X} ", port);
  const std::string peer = fmt::format(":{:04X} ", ntohs(mine.sin_port));
  std::ifstream tcp("/proc/net/tcp");
  bool found = false;
  for (std::string line; std::getline(tcp, line);) {
    const size_t local = line.find(ends);
    if (local == std::string::npos || line.find(peer, local + ends.size()) != local + ends.size() + 8) continue;
    // "... rem_address st tx_queue:rx_queue ..."
    std::istringstream fields(line.substr(local + ends.size()));
    std::string remote, state, queues;
    fields >> remote >> state >> queues;
    const size_t colon = queues.find(':');
    if (colon == std::string::npos || std::stoul(queues.substr(colon + 1), nullptr, 16) != 0) return false;
    found = true;
  }
  if (!found) return false;
  for (const auto& task : qn::test::threads_named("quartzNook localsend-conn")) {
    std::ifstream stat(task / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t after_name = text.rfind(") ");
    if (after_name == std::string::npos || after_name + 2 >= text.size() || text[after_name + 2] != 'S') return false;
  }
  return true;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Clipboard {
  std::mutex mutex;
  std::vector<std::string> texts;
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

class ReceiverFixture {
 public:
  explicit ReceiverFixture(ReceiverOptions options = {}, uint32_t max_mb = 250) {
    in_ = dir_.path() / "in";
    auto listener = platform::make_network()->listen_tcp("127.0.0.1", 0, 128);
    EXPECT_TRUE(listener);
    port_ = (*listener)->port();
    ctx_ = std::make_shared<ReceiverContext>();
    ctx_->fingerprint = "qn00000000000000000000test";
    ctx_->port = port_;
    ctx_->settings = make_shared_record<ShelfSettings>(ShelfSettings{"Cubby", in_, max_mb, 53318, true});
    ctx_->state = make_shared_record<ShelfState>();
    ctx_->clock = clock_;
    ctx_->set_clipboard_text = [clip = clipboard_](std::string_view text) {
      std::lock_guard lock(clip->mutex);
      clip->texts.emplace_back(text);
      return true;
    };
    ctx_->options = options;
    auto wake = platform::make_network()->make_wakeup();
    EXPECT_TRUE(wake);
    if (wake) ctx_->accept_wake = std::move(*wake);
    loop_ = std::thread(
        [loop = std::make_shared<AcceptLoop>(ctx_, std::move(*listener), stop_, [](std::chrono::milliseconds d) {
           std::this_thread::sleep_for(d);
         })] { loop->run(); });
  }
  ~ReceiverFixture() {
    stop_->store(true);
    if (ctx_->accept_wake) ctx_->accept_wake->raise();
    loop_.join();
    EXPECT_TRUE(eventually([&] { return ctx_->active_connections.load() == 0; }));
  }

  uint16_t port() const { return port_; }
  const std::filesystem::path& in() const { return in_; }
  TestClock& clock() { return *clock_; }
  ReceiverContext& ctx() { return *ctx_; }
  ShelfState state() const { return ctx_->state->read(); }
  std::vector<std::string> clipboard() { return clipboard_->copy(); }

  LoopbackClient connect(const char* from = nullptr) {
    auto c = LoopbackClient::connect(port_, from);
    EXPECT_TRUE(c);
    return std::move(*c);
  }
  // One request on a connection of its own.
  HttpReply request(std::string_view raw, const char* from = nullptr) {
    LoopbackClient c = connect(from);
    EXPECT_TRUE(c.send(raw));
    auto r = c.reply();
    EXPECT_TRUE(r) << raw;
    return r.value_or(HttpReply{});
  }
  HttpReply post(std::string_view path, std::string_view body, const char* from = nullptr) {
    return request(fmt::format("POST {} HTTP/1.1\r\nContent-Length: {}\r\n\r\n{}", path, body.size(), body), from);
  }

 private:
  qn::test::TempDir dir_;
  std::filesystem::path in_;
  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<Clipboard> clipboard_ = std::make_shared<Clipboard>();
  std::shared_ptr<ReceiverContext> ctx_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  uint16_t port_ = 0;
  std::thread loop_;
};

}  // namespace qn::shelf::test
