#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qn::platform {

// Replaces `path` with `bytes` so that a reader (or a crash) sees the old file or the new one, never
// a part: a temporary file in the same folder, flushed, renamed over. The file is 0600; missing
// folders are made 0700. The temporary file has a fixed name (".<name>.tmp"), so one left behind by a
// crash is reused rather than piling up; a symbolic link in its place is refused. Callers serialise
// their own writes of one path.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                                         std::string_view bytes);

// The whole file, read the way its atomic writes leave it (one file or the other, never a part);
// nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Makes `folder` and every missing parent, each new one 0700; folders that exist are left as they are.
[[nodiscard]] std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

}  // namespace qn::platform
