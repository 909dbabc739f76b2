// Dropped files made into the outgoing batch: the walk, its names and limits, and the label.
#include "shelf/staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture, and so a new dir_, for each test; file and folders take paths
// relative to it, while collect takes full ones.
class StagingTest : public ::testing::Test {
 protected:
  fs::path file(const fs::path& rel, size_t bytes = 3) {
    const fs::path p = dir_.path() / rel;
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of this statement, so all bytes are written out before
    // the path is returned and collected.
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p;
  }
  std::vector<SendFile> collect(std::initializer_list<fs::path> dropped) {
    return collect_dropped_files(std::vector<fs::path>(dropped));
  }
  void folders(const fs::path& rel, int count) {
    for (int i = 0; i < count; ++i) fs::create_directories(dir_.path() / rel / std::to_string(i));
  }
  std::vector<std::string> names(const std::vector<SendFile>& files) {
    std::vector<std::string> n;
    for (const auto& f : files) n.push_back(f.rel_name);
    std::sort(n.begin(), n.end());  // listing order is the file system's
    return n;
  }
  test::TempDir dir_;
};

TEST_F(StagingTest, OneDroppedFileIsOfferedUnderItsNameWithItsSize) {
  const fs::path p = file("laporan.pdf", 1234);
  const auto files = collect({p});
  EXPECT_EQ(files, (std::vector<SendFile>{{p, "laporan.pdf", 1234}}));
  const OutgoingBatch batch = outgoing_batch(files);
  EXPECT_EQ(batch.label, "laporan.pdf");
  EXPECT_EQ(batch.total, 1234u);
}

TEST_F(StagingTest, AFolderGivesItsFilesUnderItsOwnNameAndThreeFilesAreLabelledByTheirCount) {
  file("Photos/a.jpg", 10);
  file("Photos/2024/b.jpg", 20);
  fs::create_directories(dir_.path() / "Photos" / "empty");
  const auto files = collect({dir_.path() / "Photos", file("c.txt", 5)});
  // The empty folder leaves no entry, and "2024" sorts before "a.jpg" because digits precede
  // letters; the total below is 10 + 20 + 5 = 35.
  EXPECT_EQ(names(files), (std::vector<std::string>{"Photos/2024/b.jpg", "Photos/a.jpg", "c.txt"}));
  const OutgoingBatch batch = outgoing_batch(files);
  EXPECT_EQ(batch.label, "3 file");
  EXPECT_EQ(batch.total, 35u);
  EXPECT_EQ(batch.files.size(), 3u);
}

TEST_F(StagingTest, OneFileInsideADroppedFolderIsLabelledByItsOwnName) {
  file("Notes/ide.txt");
  EXPECT_EQ(outgoing_batch(collect({dir_.path() / "Notes"})).label, "ide.txt");
  // With a trailing slash, filename() of the path is empty, yet the folder's name must still lead
  // the offered one.
  EXPECT_EQ(outgoing_batch(collect({dir_.path() / "Notes/"})).files[0].rel_name, "Notes/ide.txt");
}

TEST_F(StagingTest, NothingReadableCollectsNothing) {
  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "dangling");
  const auto files = collect({dir_.path() / "gone.txt", dir_.path() / "dangling"});
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(outgoing_batch(files).label, "0 file");
}

TEST_F(StagingTest, AtMost120FilesAndNothingFromALaterFolderOnceFull) {
  // 130 files in Big exceed the limit, so More, dropped second, must add none; which of Big's
  // files get in depends on listing order and is not checked.
  for (int i = 0; i < 130; ++i) file("Big/" + std::to_string(i) + ".txt", 1);
  file("More/late.txt");
  const auto files = collect({dir_.path() / "Big", dir_.path() / "More"});
  EXPECT_EQ(files.size(), MAX_SEND_FILES);
  for (const auto& f : files) EXPECT_EQ(f.rel_name.rfind("Big/", 0), 0u) << f.rel_name;
}

TEST_F(StagingTest, ANameThatIsNotUtf8IsOfferedAsFile) {
  // Byte E9 would start a three-byte sequence in UTF-8, but a dot follows, so the name is invalid.
  // The replacement drops the extension too, while the folder's part stays.
  file(fs::path("Box") / std::string("caf\xe9.txt"));
  const auto files = collect({dir_.path() / "Box"});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rel_name, "Box/file");
}

TEST_F(StagingTest, LinksInsideAFolderLeadToFilesButNeverIntoFolders) {
  file("Loop/a.txt");
  // A link to its own parent: following it would walk Loop again and again.
  fs::create_directory_symlink(dir_.path() / "Loop", dir_.path() / "Loop" / "again");
  const fs::path outside = file("elsewhere/secret/b.txt");
  fs::create_directory_symlink(outside.parent_path(), dir_.path() / "Loop" / "secret-link");
  fs::create_symlink(file("elsewhere/c.txt"), dir_.path() / "Loop" / "c-link.txt");
  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "Loop" / "dangling");
  // c-link.txt keeps the link's name, not its target's, and b.txt is absent because its folder is
  // reached only through a link.
  EXPECT_EQ(names(collect({dir_.path() / "Loop"})), (std::vector<std::string>{"Loop/a.txt", "Loop/c-link.txt"}));
}

TEST_F(StagingTest, ADroppedLinkIsFollowedToWhatItNames) {
  file("Real/a.txt");
  // Unlike a link met during the walk, a dropped one is entered, and its files go under the link's
  // name.
  fs::create_directory_symlink(dir_.path() / "Real", dir_.path() / "Shortcut");
  EXPECT_EQ(names(collect({dir_.path() / "Shortcut"})), (std::vector<std::string>{"Shortcut/a.txt"}));
}

TEST_F(StagingTest, PipesAndDevicesAreNotOffered) {
  file("Box/a.txt");
  // A read of /dev/zero never ends, so a link to it must not pass as a file.
  fs::create_symlink("/dev/zero", dir_.path() / "Box" / "zero");
  EXPECT_EQ(names(collect({dir_.path() / "Box", "/dev/null"})), (std::vector<std::string>{"Box/a.txt"}));
}

TEST_F(StagingTest, OneDropLooksAtTenThousandPathsAtMost) {
  // The dropped folder and its 9,997 empty folders, the second dropped folder and its file: 10,000.
  folders("Deep", 9'997);
  file("More/late.txt");
  EXPECT_EQ(names(collect({dir_.path() / "Deep", dir_.path() / "More"})), (std::vector<std::string>{"More/late.txt"}));
  // One empty folder more and the file is the 10,001st path.
  fs::create_directories(dir_.path() / "Deep" / "one-more");
  // Deep holds no files, so running out of paths before late.txt leaves nothing at all.
  EXPECT_TRUE(collect({dir_.path() / "Deep", dir_.path() / "More"}).empty());
}

}  // namespace
}  // namespace qn::shelf
