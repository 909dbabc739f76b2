#pragma once
// A new file of our own in a temporary folder: created exclusively (an existing file of that name is
// never opened, another random name is drawn instead), owner-only, with a name made from the
// cryptographic random source. It is deleted when dropped unless it was kept.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qn::platform {

class TempFile {
 public:
  // Named prefix + `random_chars` letters and digits (A-Z a-z 0-9) + suffix, inside `folder`. The error
  // is the operating system's description.
  [[nodiscard]] static std::expected<TempFile, std::string> create(const std::filesystem::path& folder,
                                                                   std::string_view prefix, size_t random_chars,
                                                                   std::string_view suffix);
  // The same in the folder `relative` below `root`, where every folder of `relative` is made (0700)
  // where missing and opened from the one above without following a link: a link or a file where
  // a folder is wanted fails the creation, so nothing is ever written outside `root` (which may
  // itself be a link). Its move_to then renames within that folder only.
  [[nodiscard]] static std::expected<TempFile, std::string> create_below(const std::filesystem::path& root,
                                                                         const std::filesystem::path& relative,
                                                                         std::string_view prefix, size_t random_chars,
                                                                         std::string_view suffix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();  // closes, and deletes unless kept

  const std::filesystem::path& path() const { return path_; }

  // All of the bytes, or the operating system's description of the failure.
  [[nodiscard]] std::expected<void, std::string> write(std::span<const char> bytes);
  // Closes the file and keeps it in place; `executable` also lets its owner run it.
  [[nodiscard]] std::expected<void, std::string> keep(bool executable);
  // Waits until the bytes written so far are on the disk.
  [[nodiscard]] std::expected<void, std::string> flush_to_disk();
  // Closes the file and gives it the name `target` in the same file system. Without `replace` an
  // existing `target` is never touched: the result is then false and this file stays open and
  // unnamed as before, so the caller can try another name. True once it carries the new name.
  [[nodiscard]] std::expected<bool, std::string> move_to(const std::filesystem::path& target, bool replace);

 private:
  TempFile(int fd, std::filesystem::path path, int dir_fd = -1) : fd_(fd), dir_fd_(dir_fd), path_(std::move(path)) {}
  void release();

  int fd_ = -1;
  int dir_fd_ = -1;  // the folder it was made in, for a file made below a root
  std::filesystem::path path_;
  bool kept_ = false;
};

// The regular file `relative` below `root`, every folder on the way and the file itself opened
// without following a link; nothing when that fails, it is no regular file or it is longer than
// `limit` bytes.
[[nodiscard]] std::optional<std::string> read_file_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& relative, size_t limit);

}  // namespace qn::platform
