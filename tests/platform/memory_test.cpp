// Memory given back once a part of the program is let go: the pages of files mapped since a mark
// that the file can give back, and only those; and bytes spilled to the disk and read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

constexpr size_t PAGE = 4096;
constexpr size_t PAGES = 64;

// A file of PAGES pages, each filled with its own number plus `seed`, mapped private.
struct MappedFile {
  MappedFile(const std::filesystem::path& path, char seed, bool writable) {
    {
      std::ofstream out(path, std::ios::binary);
      for (size_t p = 0; p < PAGES; ++p) out << std::string(PAGE, static_cast<char>(seed + p));
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    data = static_cast<char*>(
        ::mmap(nullptr, PAGES * PAGE, PROT_READ | (writable ? PROT_WRITE : 0), MAP_PRIVATE, fd, 0));
    ::close(fd);
    volatile char sum = 0;
    for (size_t p = 0; p < PAGES; ++p) sum = static_cast<char>(sum + data[p * PAGE]);  // resident now
  }
  ~MappedFile() { ::munmap(data, PAGES * PAGE); }
  bool holds(char seed) const {
    for (size_t p = 0; p < PAGES; ++p) {
      if (data[p * PAGE] != static_cast<char>(seed + p) || data[p * PAGE + PAGE - 1] != static_cast<char>(seed + p))
        return false;
    }
    return true;
  }
  // The mapping's resident KiB, as /proc/self/smaps tells it.
  long resident_kib() const {
    std::ifstream in("/proc/self/smaps");
    const std::string start = [&] {
      std::ostringstream s;
      s << std::hex << reinterpret_cast<uintptr_t>(data) << "-";
      return s.str();
    }();
    bool ours = false;
    for (std::string line; std::getline(in, line);) {
      if (line.find('-') != std::string::npos && line.find(' ') > line.find('-') &&
          line.find_first_not_of("0123456789abcdef") == line.find('-')) {
        ours = line.rfind(start, 0) == 0;
      } else if (ours && line.rfind("Rss:", 0) == 0) {
        return std::stol(line.substr(4));
      }
    }
    return -1;
  }
  char* data = nullptr;
};

TEST(GiveBackMemory, DropsThePagesOfFilesMappedSinceTheMarkThatTheFileHoldsAsTheyAre) {
  test::TempDir dir;
  const MappedFile before(dir.path() / "before", 'a', false);
  const MemoryMark mark = mark_memory();
  const MappedFile read_only(dir.path() / "read_only", 'b', false);
  MappedFile written(dir.path() / "written", 'c', true);
  for (size_t p = 0; p < PAGES; ++p) written.data[p * PAGE] = written.data[p * PAGE + PAGE - 1] = 'z';
  ASSERT_GT(read_only.resident_kib(), 0);
  const long before_kib = before.resident_kib();
  ASSERT_GT(before_kib, 0);

  give_back_memory(mark);
  EXPECT_EQ(read_only.resident_kib(), 0) << "a read-only mapping since the mark";
  EXPECT_EQ(before.resident_kib(), before_kib) << "a mapping from before the mark";
  EXPECT_EQ(written.resident_kib(), static_cast<long>(PAGES * PAGE / 1024)) << "a mapping the program wrote to";
  // Nothing is lost: the file's pages read back, the written ones stay written.
  EXPECT_TRUE(read_only.holds('b'));
  EXPECT_TRUE(before.holds('a'));
  for (size_t p = 0; p < PAGES; ++p) EXPECT_EQ(written.data[p * PAGE], 'z') << p;
}

TEST(SpillFile, GivesBackWhatWasPutWhereItWasPutAndLeavesNoName) {
  test::TempDir dir;
  auto spill = SpillFile::create(dir.path());
  ASSERT_TRUE(spill.has_value()) << spill.error();
  std::vector<std::byte> first(100'000), second(3);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::byte>(i * 7);
  second = {std::byte{1}, std::byte{2}, std::byte{3}};
  const auto a = spill->put(first);
  const auto b = spill->put(second);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  std::vector<std::byte> got(second.size());
  ASSERT_TRUE(spill->get(*b, got));
  EXPECT_EQ(got, second);
  got.resize(first.size());
  ASSERT_TRUE(spill->get(*a, got));
  EXPECT_EQ(got, first);
  std::vector<std::byte> four(4);
  EXPECT_FALSE(spill->get(*b, four)) << "beyond what was put";
  EXPECT_FALSE(SpillFile::create(dir.path() / "missing").has_value());
}

}  // namespace
}  // namespace qn::platform
