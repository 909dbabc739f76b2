#include "platform/linux/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/linux/runtime_dir.h"
#include "support/fork_child.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

using test::in_child;

constexpr const char* NAME = "QuartzNook.SingleInstance";

int role_code(InstanceRole r) { return 10 + static_cast<int>(r); }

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

// A folder under the shared temporary folder that someone else prepared is not used. The lock is
// then taken under its abstract name instead: still one instance, and the prepared folder is never
// written to.
TEST(InstanceLockFallback, APreparedFolderIsRefusedAndTheLockStillKeepsOneInstance) {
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
    {
      LinuxInstanceLock holder(env.lookup());
      EXPECT_EQ(holder.acquire(NAME), InstanceRole::First);
      EXPECT_EQ(in_child([&] { return role_code(LinuxInstanceLock(env.lookup()).acquire(NAME)); }),
                role_code(InstanceRole::AlreadyRunning));
      EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
    // Gone with its holder, like the file lock.
    EXPECT_EQ(LinuxInstanceLock(env.lookup()).acquire(NAME), InstanceRole::First);
  }
}

// In the private folder itself, a link or a folder where the lock file belongs cannot be locked;
// the abstract name serves instead, and what the link leads to is left alone.
TEST_F(InstanceLockTest, ALinkOrAFolderInPlaceOfTheLockFileIsNotLockedThrough) {
  test::TempDir elsewhere;
  const auto folder = runtime.path() / "quartzNook";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  const auto lock_file = folder / "QuartzNook.SingleInstance.lock";
  std::ofstream(elsewhere.path() / "target") << "keep";
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "folder");
    std::filesystem::remove_all(lock_file);
    if (link) {
      std::filesystem::create_symlink(elsewhere.path() / "target", lock_file);
    } else {
      std::filesystem::create_directory(lock_file);
    }
    LinuxInstanceLock holder(env.lookup());
    EXPECT_EQ(holder.acquire(NAME), InstanceRole::First);
    EXPECT_EQ(in_child([&] { return role_code(LinuxInstanceLock(env.lookup()).acquire(NAME)); }),
              role_code(InstanceRole::AlreadyRunning));
  }
  std::ifstream in(elsewhere.path() / "target");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

// Anyone can bind an abstract name first. A name held by something that is not our running
// instance (another user's listener, or a socket that does not listen) makes the lock unavailable:
// the start must stop rather than run as a second instance.
TEST(InstanceLockFallback, AnAbstractNameHeldBySomeoneElseMakesTheLockUnavailable) {
  test::TempDir tmp;
  test::FakeEnv env{{{"TMPDIR", tmp.path().string()}}};
  std::ofstream(tmp.path() / ("quartzNook-" + std::to_string(::geteuid()))) << "squatted";
  const auto addr = linux_impl::abstract_socket_address(
      linux_impl::abstract_socket_name(env.lookup(), std::string(NAME) + ".lock"));
  ASSERT_TRUE(addr);
  auto bind_name = [&](bool listen) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr->addr), addr->length) != 0) return -1;
    if (listen && ::listen(fd, 8) != 0) return -1;
    return fd;
  };
  {
    const int squatter = bind_name(false);
    ASSERT_GE(squatter, 0);
    EXPECT_EQ(LinuxInstanceLock(env.lookup()).acquire(NAME), InstanceRole::Unavailable);
    ::close(squatter);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  test::HoldingChild stranger([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::optional<int>();
    const int fd = bind_name(true);
    return fd >= 0 ? std::optional<int>(fd) : std::optional<int>();
  });
  ASSERT_TRUE(stranger.ok());
  EXPECT_EQ(LinuxInstanceLock(env.lookup()).acquire(NAME), InstanceRole::Unavailable);
  stranger.crash();
  EXPECT_EQ(LinuxInstanceLock(env.lookup()).acquire(NAME), InstanceRole::First);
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
