/*
 * Both entry points end in the same way, with one write to the shelf state that puts new items at
 * the front, cuts the list, sets the notice and raises the version. A text goes to the clipboard
 * and into a new file of its own and becomes a single item. A finished session becomes one item
 * per file, sorted by announced name, with small text files read back from the disk to fill the
 * item's text. Disk failures are not reported: the item is added all the same.
 */
#include "shelf/received_items.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "base/unicode.h"
#include "base/utf.h"
#include "platform/temp_file.h"
#include "shelf/http_framing.h"
#include "shelf/receive_files.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;

// Written beside its final name and moved there without replacing anything.
void write_new_file(const fs::path& path, std::string_view bytes) {
  auto file = platform::TempFile::create(path.parent_path(), ".qn-", 12, ".part");
  // The move comes after the whole write, so `path` never holds part of a text.
  if (!file || !file->write(bytes)) return;
  (void)file->move_to(path, false);
}

// The whole file as trimmed text, read without following a link below the receive folder; nothing
// when it cannot be read, is larger than the preview limit or is not UTF-8.
std::optional<std::string> small_text(const fs::path& receive_dir, const fs::path& path) {
  auto bytes = platform::read_file_below(receive_dir, path_below(receive_dir, path), MAX_TEXT_PREVIEW);
  // An empty or blank file gives an empty string, not nullopt, so the caller tests for both before
  // it touches the clipboard.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(trim_white_space(*bytes));
}

}  // namespace

void store_text_message(const ReceivedItemsEnv& env, std::string_view sender, const fs::path& receive_dir,
                        std::string_view text) {
  if (env.set_clipboard_text) (void)env.set_clipboard_text(text);
  const fs::path path = unique_target_path(receive_dir, "Teks_" + new_transfer_id(env.clock) + ".txt", env.clock);
  write_new_file(path, text);  // a failure leaves the item naming the path that was meant
  const std::string label = text_label(text);
  // The item takes an id of its own: if the file name was built with counter 5, the item's id
  // carries a later number, so neither can be derived from the other.
  ShelfItem item{
      new_transfer_id(env.clock), std::string(sender), label, path, receive_dir, std::string(text), 1, text.size(),
      ShelfItemKind::Text};
  env.state.write([&](ShelfState& s) {
    s.items.insert(s.items.begin(), std::move(item));
    cut_items(s);
    s.notice = ShelfReceivedNotice{std::string(sender), "Teks (disalin): " + label, text.size()};
    s.version += 1;
  });
}

void add_completed_files(const ReceivedItemsEnv& env, const UploadSession& session) {
  std::vector<const UploadFile*> files;
  uint64_t total = 0;
  for (const auto& [id, file] : session.files) {
    files.push_back(&file);
    total = add_saturating(total, file.size);
  }
  // The label comes from the first name in byte order: c.txt, a.txt and b.txt give "a.txt (+2)".
  std::stable_sort(files.begin(), files.end(),
                   [](const UploadFile* a, const UploadFile* b) { return a->file_name < b->file_name; });

  std::string label = files.empty() ? "file" : file_name_text(fs::path(files.front()->file_name)).value_or("file");
  if (files.size() > 1) label += fmt::format(" (+{})", files.size() - 1);

  std::vector<ShelfItem> items;
  items.reserve(files.size());
  for (const UploadFile* f : files) {
    ShelfItem item;
    item.id = new_transfer_id(env.clock);
    item.sender = session.sender;
    // The item shows the name on the disk, such as "a (2).txt", while the label above uses the
    // name the sender announced.
    item.name = file_name_text(f->target).value_or(f->file_name);
    item.path = f->target;
    item.folder = session.receive_dir;
    item.kind = received_file_kind(f->file_type, f->target);
    item.count = 1;
    item.bytes = f->size;
    if (item.kind == ShelfItemKind::Text && f->size <= MAX_TEXT_PREVIEW) {
      item.text = small_text(session.receive_dir, f->target);
      // Only a file that arrived alone reaches the clipboard; a batch leaves it as it was.
      if (files.size() == 1 && item.text && !item.text->empty() && env.set_clipboard_text) {
        (void)env.set_clipboard_text(*item.text);
      }
    }
    items.push_back(std::move(item));
  }

  env.state.write([&](ShelfState& s) {
    s.items.insert(s.items.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    cut_items(s);
    s.receiving.reset();
    s.receiving_session.clear();
    s.notice = ShelfReceivedNotice{session.sender, std::move(label), total};
    s.version += 1;
  });
}

}  // namespace qn::shelf
