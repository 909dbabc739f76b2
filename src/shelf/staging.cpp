#include "shelf/staging.h"

#include <fmt/format.h>

#include <system_error>

#include "base/utf.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;

// The last component of a path as text; "file" when it is missing or not valid UTF-8.
std::string file_name_text(const fs::path& path) {
  fs::path p = path;
  if (p.filename().empty()) p = p.parent_path();  // "folder/" names the folder
  const std::string name = p.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return "file";
  return name;
}

bool walk_is_over(const SendFileWalk& walk) {
  return walk.files.size() >= MAX_SEND_FILES || walk.visited >= MAX_WALK_ENTRIES;
}

// `dropped`: the path the user let go of, whose link is followed; below it links lead to files
// only.
void walk_path(const fs::path& path, const std::string& prefix, SendFileWalk& walk, bool dropped) {
  if (walk_is_over(walk)) return;
  ++walk.visited;
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec) return;
  const fs::file_status status = fs::is_symlink(own) ? fs::status(path, ec) : own;
  if (ec) return;  // a dangling link
  const std::string name = file_name_text(path);
  if (fs::is_directory(status)) {
    if (fs::is_symlink(own) && !dropped) return;
    const std::string inner = prefix.empty() ? name : prefix + "/" + name;
    fs::directory_iterator it(path, ec);
    for (const fs::directory_iterator end; !ec && it != end && !walk_is_over(walk); it.increment(ec)) {
      walk_path(it->path(), inner, walk, false);
    }
    return;
  }
  if (!fs::is_regular_file(status)) return;  // a pipe or a device would never end its upload
  const uint64_t size = fs::file_size(path, ec);
  if (ec) return;
  walk.files.push_back({path, prefix.empty() ? name : prefix + "/" + name, size});
}

}  // namespace

void collect_send_files(const fs::path& path, const std::string& prefix, SendFileWalk& walk) {
  walk_path(path, prefix, walk, prefix.empty());
}

std::vector<SendFile> collect_dropped_files(std::span<const fs::path> dropped) {
  SendFileWalk walk;
  for (const fs::path& p : dropped) collect_send_files(p, "", walk);
  return std::move(walk.files);
}

OutgoingBatch outgoing_batch(std::vector<SendFile> files) {
  OutgoingBatch batch;
  for (const auto& f : files) batch.total += f.size;
  if (files.size() == 1) {
    const std::string& rel = files.front().rel_name;
    const size_t slash = rel.rfind('/');
    const std::string last = slash == std::string::npos ? rel : rel.substr(slash + 1);
    batch.label = last.empty() ? rel : last;
  } else {
    batch.label = fmt::format("{} file", files.size());
  }
  batch.files = std::move(files);
  return batch;
}

}  // namespace qn::shelf
