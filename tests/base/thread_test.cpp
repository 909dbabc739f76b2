#include "base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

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
