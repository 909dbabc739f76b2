#pragma once
// The exclusive creation behind TempFile, shared with the atomic file writer and the spill file.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qn::platform::posix_impl {

struct ExclusiveFile {
  int fd = -1;
  std::filesystem::path path;
};

// Creates `folder`/prefix + `random_chars` random letters and digits + suffix for writing: owner-only,
// close-on-exec, never through a link and never an existing file (a name that is taken is drawn
// again). The name comes from the cryptographic random source, so nobody can make it first.
[[nodiscard]] std::expected<ExclusiveFile, std::error_code> create_exclusive_file(const std::filesystem::path& folder,
                                                                                  std::string_view prefix,
                                                                                  size_t random_chars,
                                                                                  std::string_view suffix);

}  // namespace qn::platform::posix_impl
