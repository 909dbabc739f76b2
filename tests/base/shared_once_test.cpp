/*
 * Hammers a shared record and a set-once cell from several threads and checks that no reader sees
 * a partly stored value. The threads report through atomics, and the final assertions run on the
 * main thread after the joins. Two single-threaded tests fix the plain behaviour: what a copy, a
 * returned result and a second set do.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/once.h"
#include "base/shared.h"

namespace qn {
namespace {

struct Pair {
  int a = 0;
  int b = 0;  // always equal to -a: a torn read would show
};

TEST(Shared, ReadersNeverSeeAHalfWrittenRecord) {
  auto record = make_shared_record<Pair>();
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int i = 1; i <= 2000; ++i) {
        record->write([&](Pair& p) {
          p.a = i;
          p.b = -i;
        });
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const Pair p = record->read();
        if (p.a != -p.b) torn = true;
        // read() hands out a copy and read_with() looks at the value in place, so the invariant is
        // tested on both paths.
        if (!record->read_with([](const Pair& q) { return q.a == -q.b; })) torn = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  // The last write overall is the last write of one of the writers, and both end on i = 2000, so
  // the interleaving cannot change this result.
  EXPECT_EQ(record->read().a, 2000);
}

TEST(Shared, ReadIsACopyAndWriteReturnsTheResult) {
  Shared<std::string> s(std::string("old"));
  std::string copy = s.read();
  copy += "!";
  EXPECT_EQ(s.read(), "old");
  // "old" becomes "older", so the size handed back through write() is 5.
  EXPECT_EQ(s.write([](std::string& v) { v += "er"; return v.size(); }), 5u);
  EXPECT_EQ(s.read_with([](const std::string& v) { return v.front(); }), 'o');
  s.replace("new");
  EXPECT_EQ(s.read(), "new");
}

TEST(OnceCell, EmptyUntilSetThenFirstSetWins) {
  OnceCell<std::string> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_TRUE(cell.set("first"));
  EXPECT_FALSE(cell.set("second"));
  ASSERT_NE(cell.get(), nullptr);
  EXPECT_EQ(*cell.get(), "first");
}

TEST(OnceCell, RacingSettersExactlyOneWinsAndReadersSeeItWhole) {
  for (int round = 0; round < 50; ++round) {
    OnceCell<std::string> cell;
    std::atomic<int> wins{0};
    std::atomic<bool> bad_read{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&, i] {
        // Thread i stores 100 copies of its own letter, 'a' for 0 up to 'f' for 5, so a value
        // mixed from two setters would show as a second letter.
        const bool won = cell.set(std::string(100, static_cast<char>('a' + i)));
        if (won) ++wins;
        // A loser may look while the winner is still storing and see nothing, but never a part.
        const std::string* v = cell.get();
        if ((won && v == nullptr) || (v != nullptr && v->size() != 100)) bad_read = true;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins, 1);
    EXPECT_FALSE(bad_read);
    ASSERT_NE(cell.get(), nullptr);
    EXPECT_EQ(cell.get()->find_first_not_of(cell.get()->front()), std::string::npos);
  }
}

}  // namespace
}  // namespace qn
