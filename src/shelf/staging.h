#pragma once
// Files dropped on the notch, made into the batch the shelf offers to a device: folders are walked,
// every file found gets the name it will have on the other side ("Photos/2024/b.jpg"), and the
// batch gets the label the shelf page and its prompt show.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qn::shelf {

// One file staged for sending.
struct SendFile {
  std::filesystem::path path;
  std::string rel_name;  // folders joined with "/"
  uint64_t size = 0;     // bytes, when staged
  bool operator==(const SendFile&) const = default;
};

// The files waiting for a device, with the page's label and their total size.
struct OutgoingBatch {
  std::vector<SendFile> files;
  std::string label;
  uint64_t total = 0;
  bool operator==(const OutgoingBatch&) const = default;
};

// A batch holds at most this many files; the walk stops once it has them.
inline constexpr size_t MAX_SEND_FILES = 120;
// The walk of one drop looks at no more paths than this (the dropped ones included), so a folder of
// a million empty folders costs the overlay thread one bounded frame, not a hang.
inline constexpr size_t MAX_WALK_ENTRIES = 10'000;

// One drop's walk: the files found so far and how many paths it has looked at.
struct SendFileWalk {
  std::vector<SendFile> files;
  size_t visited = 0;
};

// Appends the files at `path` to the walk: the path itself when it is a file, else everything under
// the folder in listing order. `prefix` is the relative name of the folder the path lies in (empty
// for a dropped path). A dropped path that is a link is followed; inside a folder a link to a file
// is offered as that file, but a link to a folder is never walked into, so the walk stays inside
// what was dropped and always ends. Whatever is not a plain file or folder, a name
// that cannot be read, and everything past MAX_SEND_FILES files or MAX_WALK_ENTRIES paths adds
// nothing. A name that is not valid UTF-8 is offered as "file".
void collect_send_files(const std::filesystem::path& path, const std::string& prefix, SendFileWalk& walk);

// Every dropped path in drop order, in one walk.
std::vector<SendFile> collect_dropped_files(std::span<const std::filesystem::path> dropped);

// The batch of the collected files: for one file its name (the last part of its relative name),
// else "{} file" with the count; the total of their sizes.
OutgoingBatch outgoing_batch(std::vector<SendFile> files);

}  // namespace qn::shelf
