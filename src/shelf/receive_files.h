#pragma once
// Where received things go on the disk and what they are called: the receive folder, names a peer
// cannot use to leave it, names that never overwrite a file, the kind of a received file, and the
// identifiers of items and text files.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.h"
#include "platform/known_folders.h"
#include "shelf/shelf.h"

namespace qn::shelf {

// The folder created under Documents (or the temporary folder) when none is configured.
inline constexpr std::string_view DEFAULT_FOLDER_NAME = "Cubby";

// The configured folder, trimmed, as it stands (neither made absolute nor created); when it is
// blank, "Cubby" under Documents, or under the temporary folder when Documents cannot be had.
std::filesystem::path receive_dir(std::string_view configured, const platform::KnownFolders& folders);
// The same where nobody handed over the known folders (nullptr): a blank configured folder then
// gives an empty path, which no receive can be made in.
std::filesystem::path receive_dir(std::string_view configured, const platform::KnownFolders* folders);

// Whether two folders name the same path component by component (a trailing or doubled separator
// and "." components do not count).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// "{unix ms in hex}-{counter in hex}", the counter process-wide, starting at 1.
std::string new_transfer_id(const Clock& clock);

// What one offer has learned while it chose its names. Names it found taken stay taken while it
// chooses (they are on the disk or promised to its own files), so the search for the next free
// "stem (n).ext" goes on where the last one of that name stopped, and a folder is chosen once: the
// names of a whole offer are found in time linear in its files.
struct NameSearch {
  std::unordered_map<std::string, int> last_taken;                 // by the first candidate
  std::unordered_map<std::string, std::filesystem::path> folders;  // by the folder asked for
};

// A path under `folder` for the cleaned relative name that names no existing file and nothing
// `taken` reports (names promised to uploads still to come): the name itself, then
// "stem (2).ext" … "stem (9999).ext", then "stem_{transfer id}" without a check. A folder on the
// way is used when it is a real folder or free; a link, a file or a promised name there is taken
// and numbered the same way ("lnk (2)/evil.txt"), so nothing is ever reached through a link.
std::filesystem::path unique_target_path(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                         const Clock& clock,
                                         const std::function<bool(const std::filesystem::path&)>& taken = {},
                                         NameSearch* search = nullptr);

// `path` relative to `root`, which it was made under by joining a relative name to it.
std::filesystem::path path_below(const std::filesystem::path& root, const std::filesystem::path& path);

// A peer's file name as a relative path that stays inside its folder: split at "/" and "\", each
// piece trimmed of white space and of trailing dots and spaces, empty pieces dropped, at most 120
// characters (and 230 bytes, what a Linux name holds with room for a number) with "\"*:<>?|" and
// controls made "_", device names such as "con.txt" prefixed with "_"; past eight components the
// first seven folders and the file's own name are kept. Never empty: "file.bin" at worst.
std::filesystem::path sanitize_relative_path(std::string_view name);

// Text for "text/…" types and txt, log, csv, md, json; Media for image, video and audio types and
// their usual extensions; File for the rest.
ShelfItemKind received_file_kind(std::string_view file_type, const std::filesystem::path& path);

// A text message's label: its first line, trimmed, at most 36 characters; "Teks" when that is empty.
std::string text_label(std::string_view text);

// A peer's alias as the shelf shows it: without bidirectional controls (U+202A–U+202E,
// U+2066–U+2069), which could make it read as something else, and no longer than 256 characters,
// more than any card or popup shows (a megabyte alias would be laid out again every frame).
std::string shown_alias(std::string_view alias);

// true when `a` sorts before `b` with both fully lower-cased, byte by byte.
bool cmp_ignore_case(std::string_view a, std::string_view b);

}  // namespace qn::shelf
