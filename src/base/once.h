#pragma once
// A value set once and then read from any thread without a lock, for things published at
// start-up (such as the sending end of the open-settings channel) that readers may look for
// before it exists.

#include <atomic>
#include <optional>
#include <utility>

namespace qn {

template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The first call stores the value and returns true; every later call (also one racing with
  // the first) returns false and drops its value.
  bool set(T value) {
    State expected = State::Empty;
    if (!state_.compare_exchange_strong(expected, State::Writing, std::memory_order_acquire)) return false;
    try {
      value_.emplace(std::move(value));
    } catch (...) {
      state_.store(State::Empty, std::memory_order_release);
      throw;
    }
    state_.store(State::Ready, std::memory_order_release);
    return true;
  }

  // Never blocks: nullptr until a set has finished.
  const T* get() const noexcept {
    return state_.load(std::memory_order_acquire) == State::Ready ? &*value_ : nullptr;
  }

 private:
  enum class State { Empty, Writing, Ready };
  std::atomic<State> state_{State::Empty};
  std::optional<T> value_;
};

}  // namespace qn
