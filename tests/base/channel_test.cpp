/*
 * Checks how a channel's two ends behave as values flow and as either end goes away. Lifetime is
 * the main signal: the receiver sees the end once the last sender is gone and the queue is empty,
 * and senders fail once the receiver is gone. The tests drop an end by moving it into a local in
 * an inner block, which destroys it at a known point. Threads are used where a wrong
 * implementation would block.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qn {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ValuesArriveInOrderAndDrainAfterSendersGo) {
  auto [tx, rx] = unbounded_channel<std::string>();
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  { auto gone = std::move(tx); }
  // Both values were queued before the sender went, so they must still come out before the
  // disconnect is reported.
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.try_recv(), "b");
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
}

TEST(Channel, TryRecvTellsEmptyFromDisconnected) {
  auto [tx, rx] = unbounded_channel<int>();
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
  // A copy is a sender in its own right, so the channel stays open until both are gone.
  Sender<int> copy = tx;
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));  // the copy still counts
  { auto gone = std::move(copy); }
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
}

TEST(Channel, DroppedReceiverDisconnectsSendersAndFreesQueuedValues) {
  auto [tx, rx] = unbounded_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(7);
  ASSERT_TRUE(tx.send(value));
  // One reference is held here and one by the queue.
  EXPECT_EQ(value.use_count(), 2);
  { auto gone = std::move(rx); }
  // Dropping the receiver must empty the queue at once, even though a sender still keeps the
  // channel itself alive.
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_FALSE(tx.send(value));
  // A refused send must not leave a copy of the value behind.
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, MovedFromAndDefaultSendersAreDisconnected) {
  auto [tx, rx] = unbounded_channel<int>();
  Sender<int> moved = std::move(tx);
  EXPECT_FALSE(tx.send(1));  // NOLINT(bugprone-use-after-move): moved-from is documented as disconnected
  EXPECT_FALSE(Sender<int>{}.send(1));
  EXPECT_TRUE(moved.send(2));
  EXPECT_EQ(rx.try_recv(), 2);
}

TEST(Channel, RecvWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = unbounded_channel<int>();
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    // Each thread owns a copy of the sender. The original must be dropped as well, or the receive
    // loop below would never end.
    senders.emplace_back([tx = tx, i] {
      for (int k = 0; k < 100; ++k) tx.send(i * 1000 + k);
    });
  }
  { auto gone = std::move(tx); }
  // Each sender thread's copy goes when its lambda is destroyed; recv must then end the loop
  // instead of blocking for ever.
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    // The value encodes sender and sequence: 3042 is the 42nd step, counted from 0, of sender 3.
    // This works because k stays below 1000.
    const int who = *v / 1000, k = *v % 1000;
    // Senders may interleave freely; order is promised per sender. Starting from -1 lets k = 0
    // pass the first comparison.
    EXPECT_GT(k, last[who]) << "values of one sender arrive in order";
    last[who] = k;
    ++count;
  }
  EXPECT_EQ(count, 400);
  for (auto& t : senders) t.join();
}

TEST(Channel, RecvBlockedInAnotherThreadEndsWhenTheSenderGoes) {
  auto [tx, rx] = unbounded_channel<Unit>();
  auto [done_tx, done_rx] = unbounded_channel<bool>();
  std::thread receiver([rx = std::move(rx), done_tx = std::move(done_tx)]() mutable {
    // Reports false when recv ends without a value. The closure owns the receiver, so nothing in
    // the outer thread can end the wait except the loss of the sender.
    done_tx.send(rx.recv().has_value());
  });
  { auto gone = std::move(tx); }
  // The received optional must hold false; an empty one, meaning that no report came, would not
  // compare equal.
  EXPECT_EQ(done_rx.recv(), false);
  receiver.join();
}

TEST(Channel, TimedReceive) {
  auto [tx, rx] = unbounded_channel<int>();
  // A deadline already past must return at once with Timeout, not Disconnected, as the sender is
  // still alive.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s), std::unexpected(RecvError::Timeout));
  EXPECT_EQ(rx.recv_for(1ms), std::unexpected(RecvError::Timeout));
  tx.send(5);
  // A zero wait still takes a value that is already queued.
  EXPECT_EQ(rx.recv_for(0ms), 5);
  std::thread late([tx = std::move(tx)] { tx.send(6); });
  EXPECT_EQ(rx.recv_for(1h), 6);  // returns as soon as the value comes, not after an hour
  late.join();
  // The thread's closure held the last sender and is gone after the join, so this returns at once
  // despite the hour.
  EXPECT_EQ(rx.recv_for(1h), std::unexpected(RecvError::Disconnected));
}

TEST(BoundedChannel, OfferOnFullCapacityOneChannelDoesNotBlock) {
  auto [tx, rx] = bounded_channel<Unit>(1);
  EXPECT_EQ(tx.offer({}), OfferResult::Sent);
  // Offered from another thread so that a blocking offer would show as a hang, not a pass.
  auto [result_tx, result_rx] = unbounded_channel<OfferResult>();
  std::thread other([tx = tx, result_tx = std::move(result_tx)] { result_tx.send(tx.offer({})); });
  EXPECT_EQ(result_rx.recv(), OfferResult::Full);
  other.join();
  EXPECT_EQ(rx.try_recv(), Unit{});
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));  // the Full offer was dropped
  EXPECT_EQ(tx.offer({}), OfferResult::Sent);
}

TEST(BoundedChannel, ReportsBothSidesGone) {
  auto [tx, rx] = bounded_channel<int>(2);
  EXPECT_EQ(tx.offer(1), OfferResult::Sent);
  EXPECT_EQ(tx.offer(2), OfferResult::Sent);
  // The third offer exceeds the capacity of 2 and is refused without disturbing the two queued
  // values.
  EXPECT_EQ(tx.offer(3), OfferResult::Full);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);

  auto [tx2, rx2] = bounded_channel<int>(1);
  { auto gone = std::move(rx2); }
  // The slot is free, yet the missing receiver decides the result.
  EXPECT_EQ(tx2.offer(1), OfferResult::Disconnected);
}

// Without this rule a channel of capacity 0 could never accept an offer.
TEST(BoundedChannel, ZeroCapacityIsTakenAsOne) {
  auto [tx, rx] = bounded_channel<int>(0);
  EXPECT_EQ(tx.offer(1), OfferResult::Sent);
  EXPECT_EQ(tx.offer(2), OfferResult::Full);
}

TEST(Channel, ReceiverMoveAssignmentClosesTheOldChannel) {
  auto [tx1, rx1] = unbounded_channel<int>();
  auto [tx2, rx2] = unbounded_channel<int>();
  // Assignment drops the receiver that rx1 held, so tx1 loses its peer, while tx2 now feeds rx1.
  rx1 = std::move(rx2);
  EXPECT_FALSE(tx1.send(1));
  EXPECT_TRUE(tx2.send(2));
  EXPECT_EQ(rx1.try_recv(), 2);
}

}  // namespace
}  // namespace qn
