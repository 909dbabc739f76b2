#include "base/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace qn {
namespace {

TEST(WorkerThread, ServesItsChannelUnderItsNameUntilTheLastSenderGoes) {
  auto [tx, rx] = unbounded_channel<int>();
  auto [done_tx, done_rx] = unbounded_channel<std::string>();
  // A move-only capture, as a worker's own state would be.
  auto sum = std::make_unique<int>(0);
  ASSERT_TRUE(spawn_detached_worker("quartzNook test worker", std::move(rx),
                                    [done = std::move(done_tx), sum = std::move(sum)](Receiver<int> numbers) mutable {
                                      while (auto n = numbers.recv()) *sum += *n;
                                      (void)done.send(current_thread_name() + " " + std::to_string(*sum));
                                    }));
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(tx.send(int{i}));
  { auto gone = std::move(tx); }
  EXPECT_EQ(done_rx.recv(), "quartzNook test worker 10");
}

}  // namespace
}  // namespace qn
