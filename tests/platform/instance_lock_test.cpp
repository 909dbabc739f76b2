#include "platform/linux/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fork_child.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

using test::in_child;

constexpr const char* NAME = "QuartzNook.SingleInstance";

int role_code(InstanceRole r) { return r == InstanceRole::First ? 10 : 20; }

class InstanceLockTest : public ::testing::Test {
 protected:
  test::TempDir runtime;
  test::FakeEnv env;
  void SetUp() override { env.vars["XDG_RUNTIME_DIR"] = runtime.path().string(); }
};

TEST_F(InstanceLockTest, SecondProcessSeesTheLockTakenUntilTheHolderLetsGo) {
  auto holder = std::make_unique<LinuxInstanceLock>(env.lookup());
  ASSERT_EQ(holder->acquire(NAME), InstanceRole::First);
  EXPECT_TRUE(std::filesystem::exists(runtime.path() / "quartzNook" / "QuartzNook.SingleInstance.lock"));

  EXPECT_EQ(in_child([&] { return role_code(LinuxInstanceLock(env.lookup()).acquire(NAME)); }),
            role_code(InstanceRole::AlreadyRunning));
  // Another name is another lock.
  EXPECT_EQ(in_child([&] { return role_code(LinuxInstanceLock(env.lookup()).acquire("Other.Lock")); }),
            role_code(InstanceRole::First));

  holder.reset();
  EXPECT_EQ(in_child([&] { return role_code(LinuxInstanceLock(env.lookup()).acquire(NAME)); }),
            role_code(InstanceRole::First));
}

TEST_F(InstanceLockTest, AKilledHolderLeavesNoLockBehind) {
  // The setup's result (the lock object) lives in the child until the kill.
  test::HoldingChild holder([&] {
    auto lock = std::make_unique<LinuxInstanceLock>(env.lookup());
    return lock->acquire(NAME) == InstanceRole::First ? std::move(lock) : nullptr;
  });
  ASSERT_TRUE(holder.ok());
  EXPECT_EQ(LinuxInstanceLock(env.lookup()).acquire(NAME), InstanceRole::AlreadyRunning);

  holder.crash();
  LinuxInstanceLock after(env.lookup());
  EXPECT_EQ(after.acquire(NAME), InstanceRole::First);
}

TEST(InstanceLockFallback, WithoutRuntimeDirTheLockLivesInAnOwnerOnlyFolderUnderTemp) {
  test::TempDir tmp;
  test::FakeEnv env{{{"TMPDIR", tmp.path().string()}}};
  LinuxInstanceLock lock(env.lookup());
  ASSERT_EQ(lock.acquire(NAME), InstanceRole::First);
  auto dir = tmp.path() / ("quartzNook-" + std::to_string(::geteuid()));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(dir / "QuartzNook.SingleInstance.lock"));
  EXPECT_EQ(in_child([&] { return role_code(LinuxInstanceLock(env.lookup()).acquire(NAME)); }),
            role_code(InstanceRole::AlreadyRunning));
}

// A folder under the shared temporary folder that someone else prepared is not used; the lock then
// cannot be made, and the start goes on as the first instance rather than not at all.
TEST(InstanceLockFallback, APreparedFolderIsRefusedAndTheStartGoesOn) {
  test::TempDir tmp;
  test::TempDir elsewhere;
  test::FakeEnv env{{{"TMPDIR", tmp.path().string()}}};
  auto dir = tmp.path() / ("quartzNook-" + std::to_string(::geteuid()));

  struct Case {
    const char* what;
    void (*prepare)(const std::filesystem::path& dir, const std::filesystem::path& elsewhere);
  };
  const Case cases[] = {
      {"a link to another folder",
       [](const auto& d, const auto& e) { std::filesystem::create_directory_symlink(e, d); }},
      {"a folder open to everyone",
       [](const auto& d, const auto&) {
         std::filesystem::create_directory(d);
         ::chmod(d.c_str(), 0777);
       }},
      {"a plain file", [](const auto& d, const auto&) { std::ofstream(d) << "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    c.prepare(dir, elsewhere.path());
    LinuxInstanceLock holder(env.lookup());
    EXPECT_EQ(holder.acquire(NAME), InstanceRole::First);
    EXPECT_EQ(LinuxInstanceLock(env.lookup()).acquire(NAME), InstanceRole::First);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  }
}

TEST_F(InstanceLockTest, NamesThatAreNotPlainFileNamesTakeNoLock) {
  for (const char* bad : {"", "../escape", "a/b", ".hidden", "Local\\QuartzNook"}) {
    SCOPED_TRACE(bad);
    LinuxInstanceLock a(env.lookup());
    EXPECT_EQ(a.acquire(bad), InstanceRole::First);
    EXPECT_EQ(LinuxInstanceLock(env.lookup()).acquire(bad), InstanceRole::First);
  }
  EXPECT_FALSE(std::filesystem::exists(runtime.path() / "escape.lock"));
}

}  // namespace
}  // namespace qn::platform
