/*
 * Exercises the life of a temporary file on a real file system: created under a random name,
 * written, then dropped, kept or moved to its final name. The object owns its file, so the inner
 * blocks below end that ownership on purpose and the checks after them look at what is left on
 * disk. Owner-only folders and the error text of a failed creation are covered as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/temp_file.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  // Zeroed first, so a path that cannot be examined gives mode 0, which matches none of the
  // expected modes.
  struct stat st{};
  ::stat(p.c_str(), &st);
  // Drops the file type and keeps the permission, set-id and sticky bits, so an unexpected special
  // bit also fails a comparison.
  return st.st_mode & 07777;
}

TEST(TempFile, NewOwnerOnlyFileWithARandomName) {
  test::TempDir dir;
  auto f = TempFile::create(dir.path(), "quartzNook-", 6, ".exe");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->path().parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(f->path().filename().string(), std::regex("quartzNook-[A-Za-z0-9]{6}\\.exe")));
  EXPECT_EQ(mode_of(f->path()), 0600u);
  // Same arguments while the first file still exists, so the two names must differ.
  auto g = TempFile::create(dir.path(), "quartzNook-", 6, ".exe");
  ASSERT_TRUE(g);
  EXPECT_NE(f->path(), g->path());
}

TEST(TempFile, DroppedFileIsDeletedKeptFileStays) {
  test::TempDir dir;
  std::filesystem::path dropped, kept;
  {
    auto f = TempFile::create(dir.path(), "t-", 6, ".bin");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write(std::string_view("abc")));
    dropped = f->path();
    EXPECT_TRUE(std::filesystem::exists(dropped));
  }
  EXPECT_FALSE(std::filesystem::exists(dropped));
  {
    auto f = TempFile::create(dir.path(), "t-", 6, ".bin");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write(std::string_view("hello")));
    // Passing true also makes the file executable for its owner: 0600 becomes the 0700 checked
    // below.
    ASSERT_TRUE(f->keep(true));
    kept = f->path();
  }
  ASSERT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(mode_of(kept), 0700u);
  std::ifstream in(kept);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "hello");
}

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TempFile, MoveToNeverReplacesUnlessAsked) {
  test::TempDir dir;
  const auto target = dir.path() / "photo.jpg";
  std::ofstream(target) << "theirs";
  auto f = TempFile::create(dir.path(), ".qn-", 8, ".part");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write(std::string_view("ours")));
  ASSERT_TRUE(f->flush_to_disk());
  auto refused = f->move_to(target, false);
  // Two answers in one: the outer value says that no error occurred, the inner one whether the
  // file was moved. A taken name is an ordinary refusal, not an error.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(contents(target), "theirs");
  EXPECT_TRUE(std::filesystem::exists(f->path())) << "still ours to name otherwise";

  const auto free = dir.path() / "photo (2).jpg";
  auto moved = f->move_to(free, false);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
  // After a move the object follows the file to its new name.
  EXPECT_EQ(f->path(), free);
  EXPECT_EQ(contents(free), "ours");

  {
    auto g = TempFile::create(dir.path(), ".qn-", 8, ".part");
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->write(std::string_view("again")));
    auto replaced = g->move_to(free, true);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(*replaced);
  }
  EXPECT_EQ(contents(free), "again") << "a moved file is kept when its object goes";
  // Just the two photos remain, so neither move left its .part file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(PrivateFolders, MadeOwnerOnlyAndAFileInTheWayFails) {
  test::TempDir dir;
  const auto deep = dir.path() / "a" / "b";
  ASSERT_TRUE(create_private_folders(deep));
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_private_folders(deep)) << "an existing folder is fine";
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(create_private_folders(dir.path() / "file"));
}

TEST(TempFile, UnwritableFolderGivesTheSystemsText) {
  auto f = TempFile::create("/nonexistent-folder-for-test", "t-", 6, ".bin");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "No such file or directory");
}

}  // namespace
}  // namespace qn::platform
