/*
 * Starts workers that own the receiving end of a channel and checks how they end: when the senders
 * go, when the body throws, and when no thread can be had. The tests join nothing; they learn the
 * outcome from a channel, a refused send or the returned error.
 */
#include "base/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/threads.h"

namespace qn {
namespace {

TEST(WorkerThread, ServesItsChannelUnderItsNameUntilTheLastSenderGoes) {
  auto [tx, rx] = unbounded_channel<int>();
  auto [done_tx, done_rx] = unbounded_channel<std::string>();
  // A move-only capture, as a worker's own state would be.
  auto sum = std::make_unique<int>(0);
  ASSERT_TRUE(
      spawn_channel_worker<int>("quartzNook test worker", std::move(rx),
                                [done = std::move(done_tx), sum = std::move(sum)](Receiver<int> numbers) mutable {
                                  while (auto n = numbers.recv()) *sum += *n;
                                  (void)done.send(current_thread_name() + " " + std::to_string(*sum));
                                }));
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(tx.send(int{i}));
  { auto gone = std::move(tx); }
  // 1 + 2 + 3 + 4 is 10. The worker reports only after its loop ends, so the sender has to be gone
  // before this wait.
  EXPECT_EQ(done_rx.recv(), "quartzNook test worker 10");
}

// A worker that fails on a request is gone, and its senders learn it: the next send is refused
// rather than queued for nobody.
TEST(WorkerThread, AWorkerThatThrowsClosesItsChannel) {
  auto [tx, rx] = unbounded_channel<int>();
  ASSERT_TRUE(spawn_channel_worker<int>("quartzNook test worker", std::move(rx), [](Receiver<int> numbers) {
    while (auto n = numbers.recv()) {
      if (*n < 0) throw std::invalid_argument("negative");
    }
  }));
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(-1));
  // The worker throws on its own thread at its own time, so sends may still succeed for a while;
  // hence the polling.
  EXPECT_TRUE(test::eventually([&] { return !tx.send(2); }));
}

TEST(WorkerThread, AWorkerThatCannotStartIsAnErrorAndItsChannelIsClosed) {
  const int code = test::without_new_threads([] {
    auto [tx, rx] = unbounded_channel<int>();
    bool served = false;
    auto started =
        spawn_channel_worker<int>("quartzNook test worker", std::move(rx), [&served](Receiver<int>) { served = true; });
    if (started) return 1;
    if (started.error() != std::errc::resource_unavailable_try_again) return 2;
    // The body never ran, and the refused send shows that the receiver moved into the call is
    // gone.
    if (served || tx.send(1)) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn
