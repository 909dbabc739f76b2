#pragma once
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qn::platform {

// Replaces `path` with `bytes` so that a reader (or a crash) sees the old file or the new one, never
// a part: a temporary file in the same folder, flushed, renamed over. The file is 0600; missing
// folders are made 0700.
//
// Every write has a temporary file of its own (".<name>.<random>.tmp", created exclusively and locked
// while it is written), so two writers of one path, even in two processes, never write into each
// other's file; temporaries left by a writer that died are removed by the next write.
//
// A symbolic link at `path` that leads to a regular file stays a link (a configuration kept with
// other dotfiles): the file it leads to is replaced, in that file's own folder. A link that leads
// anywhere else (nowhere, a device, a folder) is replaced by the file.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                                         std::string_view bytes);

// Where write_file_atomically(path) writes: `path`, or the regular file a link there leads to.
std::filesystem::path atomic_write_target(const std::filesystem::path& path);

}  // namespace qn::platform
