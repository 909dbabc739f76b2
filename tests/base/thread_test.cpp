#include "base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/channel.h"
#include "support/threads.h"

namespace qn {
namespace {

struct Names {
  std::string ours;
  std::string os;
};

Names names_inside(std::string name) {
  Names seen;
  auto thread = spawn_named(std::move(name), [&] {
    seen.ours = current_thread_name();
    char buf[64] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen.os = buf;
  });
  EXPECT_TRUE(thread.has_value());
  if (thread) thread->join();
  return seen;
}

TEST(Thread, KeepsTheFullNameAndGivesTheOsACutOne) {
  const Names seen = names_inside("quartzNook overlay");
  EXPECT_EQ(seen.ours, "quartzNook overlay");
  EXPECT_EQ(seen.os, "quartzNook over");
}

TEST(Thread, OsNameNeverSplitsAUtf8Sequence) {
  // 13 ASCII bytes + "é" (2 bytes) fits 15 exactly; one more ASCII byte pushes "é" past it.
  const Names fits = names_inside("quartzNook ab\xC3\xA9x");
  EXPECT_EQ(fits.os, "quartzNook ab\xC3\xA9");
  const Names cut = names_inside("quartzNook abc\xC3\xA9");
  EXPECT_EQ(cut.ours, "quartzNook abc\xC3\xA9");
  EXPECT_EQ(cut.os, "quartzNook abc");
}

TEST(Thread, NameIsEmptyOnThreadsWeDidNotStart) {
  std::string seen = "unset";
  std::thread plain([&] { seen = current_thread_name(); });
  plain.join();
  EXPECT_EQ(seen, "");
}

// Whatever a body throws stays on its thread: the thread ends, what the body held is let go, and
// the process (this test) carries on.
TEST(Thread, AThrowingBodyEndsItsThreadOnlyAndLetsGoOfWhatItHeld) {
  const struct {
    const char* what;
    void (*fail)();
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("worker failed"); }},
      {"something else", [] { throw 42; }},
  };
  for (const auto& c : cases) {
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    bool reached_the_end = false;
    auto thread = spawn_named("quartzNook test throw", [held = std::move(held), &c, &reached_the_end] {
      c.fail();
      reached_the_end = true;
    });
    ASSERT_TRUE(thread.has_value()) << c.what;
    thread->join();
    EXPECT_FALSE(reached_the_end) << c.what;
    EXPECT_TRUE(watch.expired()) << c.what;
  }
}

TEST(Thread, ADetachedThreadRunsUnderItsName) {
  auto [tx, rx] = unbounded_channel<std::string>();
  ASSERT_TRUE(
      spawn_detached("quartzNook test detached", [tx = std::move(tx)] { (void)tx.send(current_thread_name()); }));
  EXPECT_EQ(rx.recv(), "quartzNook test detached");
}

// A thread the system will not give is an error value, for the joinable and the detached kind
// alike; the body never runs and what it held is let go at once.
TEST(Thread, AThreadThatCannotStartIsAnErrorAndItsBodyIsDropped) {
  const int code = test::without_new_threads([] {
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    auto joinable = spawn_named("quartzNook test refused", [held, &ran] { ran = true; });
    auto detached = spawn_detached("quartzNook test refused", [held = std::move(held), &ran] { ran = true; });
    if (joinable || detached) return 1;
    if (joinable.error() != std::errc::resource_unavailable_try_again) return 2;
    if (detached.error() != std::errc::resource_unavailable_try_again) return 3;
    if (ran || !watch.expired()) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(Thread, OsThreadNameFor) {
  const struct {
    std::string_view name, os;
  } cases[] = {
      {"", ""},
      {"short", "short"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"exactly16bytes!!", "exactly16bytes!"},
      {"quartzNook localsend-conn", "quartzNook loca"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",  // six "€", 18 bytes
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"12345678901234\xF0\x9F\x98\x80", "12345678901234"},  // a 4-byte emoji at byte 14
      {std::string_view("ab\0cd", 5), "ab"},                 // the OS name is a C string
  };
  for (const auto& c : cases) EXPECT_EQ(os_thread_name_for(c.name), c.os) << c.name;
}

}  // namespace
}  // namespace qn
