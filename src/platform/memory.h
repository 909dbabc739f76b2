#pragma once
// Memory that a part of the program that comes and goes leaves behind once it is let go: the free
// space of the heap, and the resident pages of the shared libraries it brought in that stay mapped
// after it unloaded them (a library marked never to be unloaded, such as the software OpenGL
// driver's code generator, keeps tens of megabytes of code resident).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <span>
#include <string>

namespace qn::platform {

// The files mapped into the process at one moment.
struct MemoryMark {
  std::set<std::string> files;
};
MemoryMark mark_memory();

// Gives the heap's free space back to the system, and drops the resident pages of the files mapped
// since `mark` wherever that loses nothing: read-only mappings whose every page is still the file's
// own (a page touched again is read back from the file). Writable mappings and pages the program
// changed stay as they are.
void give_back_memory(const MemoryMark& mark);

// Bytes put out of memory onto the disk, to be read back later: a file of the process's own in
// `folder` with no name in it (owner-only, gone with the last handle), written once and read
// where it was written. Its pages are the file system's to keep or drop, never the process's.
class SpillFile {
 public:
  // The error is the operating system's description.
  [[nodiscard]] static std::expected<SpillFile, std::string> create(const std::filesystem::path& folder);
  SpillFile(SpillFile&& other) noexcept;
  SpillFile& operator=(SpillFile&& other) noexcept;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile();

  // Adds the bytes at the end; where they start.
  [[nodiscard]] std::expected<uint64_t, std::string> put(std::span<const std::byte> bytes);
  // Fills `out` from `offset` on; a failure when the file holds fewer bytes there.
  [[nodiscard]] std::expected<void, std::string> get(uint64_t offset, std::span<std::byte> out) const;

 private:
  explicit SpillFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace qn::platform
