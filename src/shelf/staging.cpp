#include "shelf/staging.h"

#include <fmt/format.h>

#include <algorithm>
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

void walk(const fs::path& path, const std::string& prefix, std::vector<SendFile>& out,
          std::vector<fs::path>& walking) {
  if (out.size() >= MAX_SEND_FILES) return;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);  // links followed
  if (ec || !fs::exists(status)) return;
  const std::string name = file_name_text(path);
  if (fs::is_directory(status)) {
    fs::path real = fs::canonical(path, ec);
    if (ec || std::find(walking.begin(), walking.end(), real) != walking.end()) return;
    walking.push_back(std::move(real));
    const std::string inner = prefix.empty() ? name : prefix + "/" + name;
    fs::directory_iterator it(path, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) walk(it->path(), inner, out, walking);
    walking.pop_back();
    return;
  }
  const uint64_t size = fs::file_size(path, ec);
  if (ec) return;
  out.push_back({path, prefix.empty() ? name : prefix + "/" + name, size});
}

}  // namespace

void collect_send_files(const fs::path& path, const std::string& prefix, std::vector<SendFile>& out) {
  std::vector<fs::path> walking;
  walk(path, prefix, out, walking);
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
