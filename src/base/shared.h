#pragma once
// A record shared between threads behind a reader/writer lock. Readers copy out what they need
// and let go at once, so a slow reader never holds up the writer for longer than the copy.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qn {

template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T value) : value_(std::move(value)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // A copy taken under the read lock.
  T read() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  // f(const T&) under the read lock, for copying out only a part; the result is returned by
  // value, so no reference into the record escapes the lock. f must not touch this record.
  template <class F>
  auto read_with(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

  // f(T&) under the write lock; returns f's result by value. f must not touch this record.
  template <class F>
  auto write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  void replace(T value) {
    {
      std::unique_lock lock(mutex_);
      std::swap(value_, value);
    }
    // The old value is destroyed here, outside the lock.
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

// The usual way to share one: several threads hold the pointer.
template <class T, class... Args>
std::shared_ptr<Shared<T>> make_shared_record(Args&&... args) {
  return std::make_shared<Shared<T>>(T(std::forward<Args>(args)...));
}

}  // namespace qn
