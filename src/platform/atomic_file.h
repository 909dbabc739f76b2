#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qn::platform {

// Replaces `path` with `bytes` so that a reader (or a crash) sees the old file or the new one, never
// a part: a temporary file in the same folder, flushed, renamed over. The file is 0600; missing
// folders are made 0700.
//
// Every write has a temporary file of its own (".<name>.<random>.tmp", created exclusively and locked
// while it is written), so two writers of one path, even in two processes, never write into each
// other's file; temporaries left by a writer that died are removed by a later write (once they are
// ten seconds old: a writer only just started may not hold its lock yet).
//
// A symbolic link at `path` that leads to a regular file stays a link (a configuration kept with
// other dotfiles): the file it leads to is replaced, in that file's own folder. A link that leads
// anywhere else (nowhere, a device, a folder) is replaced by the file.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                                         std::string_view bytes);

// Where write_file_atomically(path) writes: `path`, or the regular file a link there leads to.
std::filesystem::path atomic_write_target(const std::filesystem::path& path);

// Why read_regular_file gave no text.
enum class ReadFailure : unsigned char {
  Missing,     // nothing of that name
  NotAFile,    // a FIFO, a device, a folder, a socket (after following links)
  TooLarge,    // a regular file longer than the limit
  Unreadable,  // it exists, but opening or reading it failed
};

// The whole of a regular file (a link is followed), read the way its atomic writes leave it (one
// file or the other, never a part). Opened without blocking, so a FIFO in its place cannot hold the
// reader, and anything but a regular file is refused before a byte is read: a link to a device
// cannot be read for ever. A file longer than `limit` bytes is refused too.
[[nodiscard]] std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                                        size_t limit = SIZE_MAX);

// read_regular_file without the reason: nothing when the file is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Keeps the bytes of the regular file `target` (what an atomic write of `requested` replaces) as
// `target` + `suffix`, replacing an older copy, so that the next atomic write leaves them behind: a
// hard link, which leaves the file itself in place; where links cannot be made, the file is moved
// aside, unless a link of the user's (`requested`) leads to it, which moving it would break. False
// when nothing was kept.
bool keep_copy_aside(const std::filesystem::path& requested, const std::filesystem::path& target,
                     std::string_view suffix);

// Makes `folder` and every missing parent, each new one 0700; folders that exist are left as they are.
[[nodiscard]] std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

}  // namespace qn::platform
