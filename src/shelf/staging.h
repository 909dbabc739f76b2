#pragma once
// Files dropped on the notch, made into the batch the shelf offers to a device: folders are walked,
// every file found gets the name it will have on the other side ("Photos/2024/b.jpg"), and the
// batch gets the label the shelf page and its prompt show.
#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Appends the files at `path` to `out`: the path itself when it is a file, else everything under
// the folder in listing order, links followed. `prefix` is the relative name of the folder the
// path lies in (empty for a dropped path). A name that is not valid UTF-8 is offered as "file".
// What cannot be read adds nothing; a folder that is already being walked further up (a link back
// to an ancestor) is not walked again, so every walk ends.
void collect_send_files(const std::filesystem::path& path, const std::string& prefix, std::vector<SendFile>& out);

// The batch of the collected files: for one file its name (the last part of its relative name),
// else "{} file" with the count; the total of their sizes.
OutgoingBatch outgoing_batch(std::vector<SendFile> files);

}  // namespace qn::shelf
