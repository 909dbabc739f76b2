/*
 * Connects senders and windows inside one process: create() registers a queue under a name, post()
 * finds the queue by that name and appends to it, and the window's drain() hands the messages
 * over. The map and the window share the queue, so its descriptor stays open until both have let
 * go. Nothing here locks, so calls must not overlap across threads.
 */
#include "platform/fake/fake_message_windows.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace qn::platform {

// A created window's messages and a real eventfd, so a loop under test can poll it like the real one.
struct FakeMessageWindows::Queue {
  int event_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  bool open = true;
  std::vector<WindowMessage> messages;
  ~Queue() { ::close(event_fd); }
  void push(const WindowMessage& m) {
    messages.push_back(m);
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(event_fd, &one, sizeof(one));
  }
};

namespace {

class FakeMessageWindow final : public MessageWindow {
 public:
  explicit FakeMessageWindow(std::shared_ptr<FakeMessageWindows::Queue> q) : q_(std::move(q)) {}
  // The map still holds the queue, so this flag is what lets create() take the name again.
  ~FakeMessageWindow() override { q_->open = false; }
  int fd() const override { return q_->event_fd; }
  std::vector<WindowMessage> drain() override {
    uint64_t count;
    // One read resets the counter however many pushes it summed, so after three pushes a single
    // drain returns all three.
    [[maybe_unused]] auto n = ::read(q_->event_fd, &count, sizeof(count));
    return std::exchange(q_->messages, {});
  }

 private:
  std::shared_ptr<FakeMessageWindows::Queue> q_;
};

}  // namespace

FakeMessageWindows::FakeMessageWindows() = default;
FakeMessageWindows::~FakeMessageWindows() = default;

std::expected<std::unique_ptr<MessageWindow>, std::error_code> FakeMessageWindows::create(std::string_view name) {
  std::string key(name);
  auto it = created_.find(key);
  if (fail_create || existing.contains(key) || (it != created_.end() && it->second->open))
    return std::unexpected(std::make_error_code(std::errc::address_in_use));
  auto q = std::make_shared<Queue>();
  created_[key] = q;
  return std::make_unique<FakeMessageWindow>(q);
}

bool FakeMessageWindows::visible(const std::string& name) {
  // find() and post() use up the same count: with 2 set, two lookups miss and the third checks the
  // names.
  if (misses_before_found > 0) {
    --misses_before_found;
    return false;
  }
  auto it = created_.find(name);
  return existing.contains(name) || (it != created_.end() && it->second->open);
}

bool FakeMessageWindows::find(std::string_view name) {
  ++find_calls;
  return visible(std::string(name));
}

std::expected<void, std::error_code> FakeMessageWindows::post(std::string_view name, uint32_t id, uint64_t wparam,
                                                              int64_t lparam) {
  std::string key(name);
  // fail_post is tested first, so a forced failure uses up no miss.
  if (fail_post || !visible(key)) return std::unexpected(std::make_error_code(std::errc::connection_refused));
  WindowMessage m{id, wparam, lparam};
  posted.push_back({key, m});
  if (auto it = created_.find(key); it != created_.end() && it->second->open) it->second->push(m);
  return {};
}

}  // namespace qn::platform
