#pragma once
// Channels between threads. Requests travel to workers over these; each side can tell when the
// other is gone, so a worker ends when its last sender is dropped and a sender learns that nobody
// listens any more instead of queueing for ever.
//
//   unbounded_channel<T>()      many senders, one receiver, send never blocks
//   bounded_channel<T>(n)       many senders, one receiver, offer never blocks and reports Full

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qn {

// The message of a channel that only signals.
struct Unit {
  bool operator==(const Unit&) const = default;
};

enum class OfferResult { Sent, Full, Disconnected };
// Empty: try_recv found nothing; Timeout: a timed receive waited in vain;
// Disconnected: the queue is empty and every sender is gone.
enum class RecvError { Empty, Timeout, Disconnected };

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  const std::size_t capacity;  // 0 = unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
};

// Counts the senders so the receiver can see the last one go.
template <class T>
class SenderHandle {
 public:
  SenderHandle() = default;
  explicit SenderHandle(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) { acquire(); }
  SenderHandle(const SenderHandle& other) : state_(other.state_) { acquire(); }
  SenderHandle(SenderHandle&& other) noexcept = default;
  SenderHandle& operator=(SenderHandle other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~SenderHandle() { release(); }

 protected:
  // Appends under the lock unless the receiver is gone or a bounded queue is full.
  OfferResult push(T&& value) const {
    if (!state_) return OfferResult::Disconnected;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return OfferResult::Disconnected;
      if (state_->capacity != 0 && state_->queue.size() >= state_->capacity) return OfferResult::Full;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return OfferResult::Sent;
  }

 private:
  void acquire() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  void release() noexcept {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<ChannelState<T>> state_;
};

}  // namespace detail

// Copyable; the channel is disconnected for the receiver when the last copy is destroyed.
// A default-constructed or moved-from sender is disconnected. send is const so that a sender
// published read-only (for instance in a OnceCell) can still be used.
template <class T>
class Sender : public detail::SenderHandle<T> {
 public:
  using detail::SenderHandle<T>::SenderHandle;
  // false when the receiver is gone (the value is dropped).
  bool send(T value) const { return this->push(std::move(value)) == OfferResult::Sent; }
};

// Copyable like Sender; the queue holds at most the capacity given at creation.
template <class T>
class BoundedSender : public detail::SenderHandle<T> {
 public:
  using detail::SenderHandle<T>::SenderHandle;
  // Never blocks: a full queue drops the value and answers Full.
  OfferResult offer(T value) const { return this->push(std::move(value)); }
};

// Move-only. Destroying it disconnects every sender and drops the queued values. A moved-from
// receiver may only be destroyed or assigned to.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Blocks until a value arrives; nullopt once the queue is empty and every sender is gone.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  [[nodiscard]] std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (auto v = take(lock)) return std::move(*v);
    return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
  }

  [[nodiscard]] std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (auto v = take(lock)) return std::move(*v);
    return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Timeout);
  }

  template <class Rep, class Period>
  [[nodiscard]] std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> v(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return v;
  }

  void close() noexcept {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
    // `dropped` is destroyed here, outside the lock, in case a value's destructor is slow.
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>(0);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A capacity of 0 is taken as 1.
template <class T>
std::pair<BoundedSender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {BoundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace qn
