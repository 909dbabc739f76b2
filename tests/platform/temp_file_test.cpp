#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/temp_file.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(TempFile, NewOwnerOnlyFileWithARandomName) {
  test::TempDir dir;
  auto f = TempFile::create(dir.path(), "quartzNook-", 6, ".exe");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->path().parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(f->path().filename().string(), std::regex("quartzNook-[A-Za-z0-9]{6}\\.exe")));
  EXPECT_EQ(mode_of(f->path()), 0600u);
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

TEST(TempFile, UnwritableFolderGivesTheSystemsText) {
  auto f = TempFile::create("/nonexistent-folder-for-test", "t-", 6, ".bin");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "No such file or directory");
}

}  // namespace
}  // namespace qn::platform
