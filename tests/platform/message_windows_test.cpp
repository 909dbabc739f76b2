#include "platform/linux/message_windows.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/fork_child.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

using test::in_child;

constexpr const char* NAME = "QuartzNookTray";

// Waits for the window's descriptor to turn readable; the limit only keeps a broken build from hanging.
bool readable(int fd, int limit_ms = 5000) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, limit_ms) == 1 && (p.revents & POLLIN);
}

// A raw client, as a program that does not use our layer would talk to the socket.
int raw_connect(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void raw_send(int fd, uint32_t id, uint64_t w, int64_t l) {
  unsigned char buf[20];
  std::memcpy(buf, &id, 4);
  std::memcpy(buf + 4, &w, 8);
  std::memcpy(buf + 12, &l, 8);
  ASSERT_EQ(::send(fd, buf, sizeof(buf), MSG_NOSIGNAL), 20);
}

class MessageWindowsTest : public ::testing::Test {
 protected:
  test::TempDir runtime;
  test::FakeEnv env;
  void SetUp() override { env.vars["XDG_RUNTIME_DIR"] = runtime.path().string(); }
  LinuxMessageWindows windows() { return LinuxMessageWindows(env.lookup(), ::geteuid()); }
  std::filesystem::path socket_file() { return runtime.path() / "quartzNook" / "QuartzNookTray.window"; }
};

TEST_F(MessageWindowsTest, PostsFromAnotherProcessArriveInOrder) {
  auto owner = windows().create(NAME);
  ASSERT_TRUE(owner) << owner.error().message();
  struct stat st {};
  ASSERT_EQ(::lstat(socket_file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(in_child([&] {
              auto w = windows();
              if (!w.find(NAME)) return 1;
              if (!w.post(NAME, 0x466, 0, 0)) return 2;
              if (!w.post(NAME, 7, UINT64_MAX, -5)) return 3;
              if (!w.post(NAME, 0x466, 1, INT64_MIN)) return 4;
              return 0;
            }),
            0);
  ASSERT_TRUE(readable((*owner)->fd()));
  std::vector<WindowMessage> got = (*owner)->drain();
  const std::vector<WindowMessage> expected = {{0x466, 0, 0}, {7, UINT64_MAX, -5}, {0x466, 1, INT64_MIN}};
  EXPECT_EQ(got, expected);

  // Taken: nothing left, and the descriptor no longer wakes the loop.
  EXPECT_TRUE((*owner)->drain().empty());
  EXPECT_FALSE(readable((*owner)->fd(), 0));
}

TEST_F(MessageWindowsTest, FindSeesOnlyALiveWindowAndANameHasOneOwner) {
  auto w = windows();
  EXPECT_FALSE(w.find(NAME));
  EXPECT_FALSE(w.post(NAME, 0x466, 0, 0));

  auto owner = w.create(NAME);
  ASSERT_TRUE(owner);
  EXPECT_TRUE(w.find(NAME));
  EXPECT_FALSE(w.find("SomeOtherWindow"));
  EXPECT_EQ(in_child([&] { return windows().create(NAME) ? 1 : 0; }), 0);
  EXPECT_FALSE(w.create(NAME));

  // A find is a connection without a message: nothing to deliver.
  (*owner)->drain();
  EXPECT_TRUE((*owner)->drain().empty());

  owner->reset();
  EXPECT_FALSE(std::filesystem::exists(socket_file()));
  EXPECT_FALSE(w.find(NAME));
  EXPECT_TRUE(w.create(NAME));
}

TEST_F(MessageWindowsTest, ASocketFileLeftByACrashedOwnerDoesNotBlockTheNextOne) {
  test::HoldingChild owner_process([&] {
    auto owner = windows().create(NAME);
    return owner ? std::move(*owner) : nullptr;
  });
  ASSERT_TRUE(owner_process.ok());
  EXPECT_TRUE(windows().find(NAME));
  owner_process.crash();

  ASSERT_TRUE(std::filesystem::exists(socket_file()));  // what the crash left
  auto w = windows();
  EXPECT_FALSE(w.find(NAME));
  auto owner = w.create(NAME);
  ASSERT_TRUE(owner) << owner.error().message();
  ASSERT_TRUE(w.post(NAME, 0x466, 0, 0));
  ASSERT_TRUE(readable((*owner)->fd()));
  EXPECT_EQ((*owner)->drain(), (std::vector<WindowMessage>{{0x466, 0, 0}}));
}

// Something that is not a socket under the window's name is left alone; the window lives under its
// abstract name instead, where a second start still finds it.
TEST_F(MessageWindowsTest, AnythingButASocketUnderTheNameIsLeftAloneAndTheWindowLivesElsewhere) {
  std::filesystem::create_directories(socket_file().parent_path());
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a plain file");
    std::filesystem::remove_all(socket_file());
    if (folder) {
      std::filesystem::create_directory(socket_file());
    } else {
      std::ofstream(socket_file()) << "not a socket";
    }
    auto owner = windows().create(NAME);
    ASSERT_TRUE(owner) << owner.error().message();
    EXPECT_FALSE(windows().create(NAME));  // still one owner per name
    EXPECT_EQ(in_child([&] { return windows().post(NAME, 0x466, 1, 2) ? 0 : 1; }), 0);
    ASSERT_TRUE(readable((*owner)->fd()));
    EXPECT_EQ((*owner)->drain(), (std::vector<WindowMessage>{{0x466, 1, 2}}));
    owner->reset();
    EXPECT_FALSE(windows().find(NAME));
    EXPECT_TRUE(folder ? std::filesystem::is_directory(socket_file()) : std::filesystem::is_regular_file(socket_file()));
  }
}

// Where the private folder is refused (someone made it first), the windows still work, without
// putting anything into that folder.
TEST(MessageWindowsFallback, ARefusedFolderLeavesTheWindowsWorkingUnderTheirAbstractNames) {
  test::TempDir tmp;
  test::FakeEnv env{{{"TMPDIR", tmp.path().string()}}};
  const auto dir = tmp.path() / ("quartzNook-" + std::to_string(::geteuid()));
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0777);
  LinuxMessageWindows w(env.lookup(), ::geteuid());
  EXPECT_FALSE(w.find(NAME));
  auto owner = w.create(NAME);
  ASSERT_TRUE(owner) << owner.error().message();
  EXPECT_TRUE(w.find(NAME));
  EXPECT_EQ(in_child([&] { return LinuxMessageWindows(env.lookup(), ::geteuid()).post(NAME, 7, 8, 9) ? 0 : 1; }), 0);
  ASSERT_TRUE(readable((*owner)->fd()));
  // The find's connection carries no message; the post's does.
  EXPECT_EQ((*owner)->drain(), (std::vector<WindowMessage>{{7, 8, 9}}));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // A poster that trusts only another user does not talk to it.
  EXPECT_FALSE(LinuxMessageWindows(env.lookup(), ::geteuid() + 1).find(NAME));
}

TEST_F(MessageWindowsTest, BothEndsTurnAwayAnotherUser) {
  uid_t stranger = ::geteuid() + 1;
  {
    // The window accepts only `stranger`: our own posts are dropped unread.
    auto owner = LinuxMessageWindows(env.lookup(), stranger).create(NAME);
    ASSERT_TRUE(owner);
    int fd = raw_connect(socket_file());
    ASSERT_GE(fd, 0);
    raw_send(fd, 0x466, 0, 0);
    ASSERT_TRUE(readable((*owner)->fd()));
    EXPECT_TRUE((*owner)->drain().empty());
    ::close(fd);
    // And a poster that trusts only `stranger` finds our window to be nobody's it knows.
    auto ours = windows().create("Ours");
    ASSERT_TRUE(ours);
    EXPECT_FALSE(LinuxMessageWindows(env.lookup(), stranger).find("Ours"));
    EXPECT_FALSE(LinuxMessageWindows(env.lookup(), stranger).post("Ours", 0x466, 0, 0));
    // It connected to learn who listens, but sent nothing.
    EXPECT_TRUE((*ours)->drain().empty());
  }
}

// With root, a real second user: even a socket whose file permissions let everyone in takes no
// message from a process of another user.
TEST_F(MessageWindowsTest, ARealStrangerIsTurnedAwayByItsCredentials) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  auto owner = windows().create(NAME);
  ASSERT_TRUE(owner);
  ::chmod(runtime.path().c_str(), 0755);
  ::chmod(socket_file().parent_path().c_str(), 0755);
  ::chmod(socket_file().c_str(), 0666);
  EXPECT_EQ(in_child([&] {
              if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 1;
              int fd = raw_connect(socket_file());
              if (fd < 0) return 2;
              raw_send(fd, 0x466, 0, 0);
              ::close(fd);
              return 0;
            }),
            0);
  ASSERT_TRUE(readable((*owner)->fd()));
  EXPECT_TRUE((*owner)->drain().empty());
}

TEST_F(MessageWindowsTest, ASilentOrMalformedPeerDoesNotHoldUpOthers) {
  auto owner = windows().create(NAME);
  ASSERT_TRUE(owner);
  int silent = raw_connect(socket_file());
  ASSERT_GE(silent, 0);
  int garbage = raw_connect(socket_file());
  ASSERT_GE(garbage, 0);
  ASSERT_EQ(::send(garbage, "short", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(windows().post(NAME, 0x466, 0, 0));
  ASSERT_TRUE(readable((*owner)->fd()));
  EXPECT_EQ((*owner)->drain(), (std::vector<WindowMessage>{{0x466, 0, 0}}));

  // The silent one speaks later: its message still arrives.
  raw_send(silent, 9, 2, 3);
  ASSERT_TRUE(readable((*owner)->fd()));
  EXPECT_EQ((*owner)->drain(), (std::vector<WindowMessage>{{9, 2, 3}}));
  ::close(silent);
  ::close(garbage);
}

}  // namespace
}  // namespace qn::platform
