#pragma once
// Whether another thread can take a shared record's read lock now: for checking that slow work
// (a file's flushes) runs with the lock released. A thread that does not get the lock within the
// guard time (stretched by the deadline scale) is left waiting, detached, and the answer is false; it finishes once the lock is let go.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/shared.h"
#include "support/deadline.h"

namespace qn::test {

template <class T>
bool readable_elsewhere(std::shared_ptr<Shared<T>> record, std::chrono::seconds guard = std::chrono::seconds(5)) {
  auto done = std::make_shared<std::promise<void>>();
  auto got = done->get_future();
  std::thread([record = std::move(record), done] {
    (void)record->read();
    done->set_value();
  }).detach();
  return got.wait_for(scaled(guard)) == std::future_status::ready;
}

}  // namespace qn::test
