#pragma once
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qn::platform::linux_impl {

// Replaces `path` with `bytes` so that a reader (or a crash) sees the old file or the new one, never
// a part: a temporary file in the same folder, flushed, renamed over. The file is 0600; missing
// folders are made 0700.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qn::platform::linux_impl
