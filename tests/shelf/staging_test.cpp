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

class StagingTest : public ::testing::Test {
 protected:
  fs::path file(const fs::path& rel, size_t bytes = 3) {
    const fs::path p = dir_.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p;
  }
  std::vector<SendFile> collect(std::initializer_list<fs::path> dropped) {
    std::vector<SendFile> out;
    for (const auto& p : dropped) collect_send_files(p, "", out);
    return out;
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
  EXPECT_EQ(names(files), (std::vector<std::string>{"Photos/2024/b.jpg", "Photos/a.jpg", "c.txt"}));
  const OutgoingBatch batch = outgoing_batch(files);
  EXPECT_EQ(batch.label, "3 file");
  EXPECT_EQ(batch.total, 35u);
  EXPECT_EQ(batch.files.size(), 3u);
}

TEST_F(StagingTest, OneFileInsideADroppedFolderIsLabelledByItsOwnName) {
  file("Notes/ide.txt");
  EXPECT_EQ(outgoing_batch(collect({dir_.path() / "Notes"})).label, "ide.txt");
  EXPECT_EQ(outgoing_batch(collect({dir_.path() / "Notes/"})).files[0].rel_name, "Notes/ide.txt");
}

TEST_F(StagingTest, NothingReadableGivesAnEmptyBatchCountedAsZero) {
  const auto files = collect({dir_.path() / "gone.txt", dir_.path() / "dangling"});
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(outgoing_batch(files).label, "0 file");
}

TEST_F(StagingTest, AtMost120FilesAndNothingFromALaterFolderOnceFull) {
  for (int i = 0; i < 130; ++i) file("Big/" + std::to_string(i) + ".txt", 1);
  file("More/late.txt");
  const auto files = collect({dir_.path() / "Big", dir_.path() / "More"});
  EXPECT_EQ(files.size(), MAX_SEND_FILES);
  for (const auto& f : files) EXPECT_EQ(f.rel_name.rfind("Big/", 0), 0u) << f.rel_name;
}

TEST_F(StagingTest, ANameThatIsNotUtf8IsOfferedAsFile) {
  file(fs::path("Box") / std::string("caf\xe9.txt"));
  const auto files = collect({dir_.path() / "Box"});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rel_name, "Box/file");
}

TEST_F(StagingTest, LinksAreFollowedButALinkBackToAnAncestorIsNotWalkedAgain) {
  file("Loop/a.txt");
  fs::create_directory_symlink(dir_.path() / "Loop", dir_.path() / "Loop" / "again");
  const fs::path target = file("elsewhere/b.txt");
  fs::create_symlink(target, dir_.path() / "Loop" / "b-link.txt");
  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "Loop" / "dangling");
  const auto files = collect({dir_.path() / "Loop"});
  EXPECT_EQ(names(files), (std::vector<std::string>{"Loop/a.txt", "Loop/b-link.txt"}));
}

}  // namespace
}  // namespace qn::shelf
