/*
 * Turns what a peer sends into paths and texts the shelf can use. sanitize_relative_path cuts an
 * offered name into cleaned components, and unique_target_path places such a relative path under a
 * folder where nothing is in its way. It only looks at the disk and creates nothing, so names
 * given out but not yet created are known through the caller's `taken` and NameSearch. The
 * remaining functions derive an item's kind, label and shown alias from the peer's data. The
 * transfer id counter is the only state kept between calls.
 */
#include "shelf/receive_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;

// Atomic, so two ids made in the same millisecond still differ, on different threads too.
std::atomic<uint64_t> TRANSFER_ID_COUNTER{1};

constexpr size_t MAX_COMPONENTS = 8;
constexpr size_t MAX_COMPONENT_CHARS = 120;
// A Linux name holds 255 bytes; this leaves room for " (9999)" or "_" and a transfer id.
constexpr size_t MAX_COMPONENT_BYTES = 200;
constexpr size_t LABEL_CHARS = 36;
constexpr int LAST_NUMBERED = 9999;
// Far more than any card, popup or status line shows of an alias.
constexpr size_t MAX_SHOWN_ALIAS = 256;

// Embeddings, overrides and isolates: they make "invoice\u202Efdp.exe" read as "invoiceexe.pdf".
bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Slashes are absent because sanitize_relative_path has already split the name at them.
bool replaced_in_names(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_bidi_control(c);
  }
}

// Names the Windows shell cannot open, whatever follows their first dot; received files are kept
// under names that stay usable on every desktop.
bool reserved_device_name(std::string_view piece) {
  // Only the part before the first dot counts, so "con.tar.gz" is reserved. COM1 to COM9 and LPT1
  // to LPT9 are too, but not "COM0" or "COM10".
  std::string stem(piece.substr(0, piece.find('.')));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Returns an empty string when nothing is left, and the caller then drops the component. "." and
// ".." end that way, so no parent step gets into the path. The piece must be valid UTF-8, as each
// decoded character is used without a test.
std::string clean_component(std::string_view piece) {
  piece = trim_white_space(piece);
  while (!piece.empty() && (piece.back() == '.' || piece.back() == ' ')) piece.remove_suffix(1);
  std::string out;
  size_t chars = 0;
  for (size_t pos = 0; chars < MAX_COMPONENT_CHARS && pos < piece.size(); ++chars) {
    const size_t before = out.size();
    const char32_t c = *decode_utf8(piece, pos);
    if (replaced_in_names(c)) {
      out += '_';
    } else {
      append_utf8(out, c);
    }
    // Takes back the whole last character, never part of one: of three-byte characters 66 fit (198
    // bytes), and the 67th would make 201.
    if (out.size() > MAX_COMPONENT_BYTES) {
      out.resize(before);
      break;
    }
  }
  if (!out.empty() && reserved_device_name(out)) out.insert(out.begin(), '_');
  return out;
}

bool on_disk(const fs::path& p) {
  std::error_code ec;
  // Any failure to read the metadata (a missing folder, no permission) counts as free: the
  // receiver's own create step then reports the real problem.
  return fs::exists(fs::symlink_status(p, ec));
}

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};

// Splits at the last dot so that a number can go before the extension: "a.tar.gz" gives "a.tar"
// and "gz". A name like ".profile" is all stem.
NameParts split_name(const std::string& name) {
  NameParts parts;
  const size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) {
    parts.stem = name;
  } else {
    parts.stem = name.substr(0, dot);
    if (dot + 1 < name.size()) parts.extension = name.substr(dot + 1);
  }
  if (parts.stem.empty() || !is_valid_utf8(parts.stem)) parts.stem = "file";
  return parts;
}

}  // namespace

fs::path receive_dir(std::string_view configured, const platform::KnownFolders& folders) {
  return receive_dir(configured, &folders);
}

// With a blank setting and no `folders` the result is an empty path.
fs::path receive_dir(std::string_view configured, const platform::KnownFolders* folders) {
  const std::string_view trimmed = trim_white_space(configured);
  if (!trimmed.empty()) return fs::path(std::string(trimmed));
  if (folders == nullptr) return {};
  auto docs = folders->documents();
  const fs::path base = docs && is_valid_utf8(docs->string()) ? *docs : folders->temp();
  return base / std::string(DEFAULT_FOLDER_NAME);
}

// Compares the spelling only: "/a/./b/" equals "/a/b", but links and ".." are not resolved.
bool same_folder(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& c : p) {
      if (!c.empty() && c != ".") out.push_back(c);
    }
    return out;
  };
  return parts(a) == parts(b);
}

std::string new_transfer_id(const Clock& clock) {
  const int64_t ms = clock.unix_millis();
  return fmt::format("{:x}-{:x}", ms < 0 ? 0 : static_cast<uint64_t>(ms), TRANSFER_ID_COUNTER.fetch_add(1));
}

fs::path unique_target_path(const fs::path& folder, const fs::path& relative, const Clock& clock,
                            const std::function<bool(const fs::path&)>& taken, NameSearch* search) {
  auto promised = [&](const fs::path& p) { return taken && taken(p); };
  auto free = [&](const fs::path& p) { return !on_disk(p) && !promised(p); };
  // A real folder (never a link to one) or nothing yet.
  auto usable_folder = [&](const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::directory) return true;
    return !fs::exists(st) && !promised(p);
  };
  // The first candidate when `usable` takes it, else the lowest numbered one that it takes, from
  // where this offer's last search for the same name stopped.
  auto choose = [&](const fs::path& first, const auto& usable) {
    // The number last used for this name, 0 before the first search. For "a.txt" the first search
    // stores 1; the next skips the plain name and starts at "a (2).txt", the one after at 3.
    // Without `search` each call starts from the plain name.
    int* last = search != nullptr ? &search->last_taken[first.string()] : nullptr;
    int n = last != nullptr ? *last : 0;
    auto found = [&](fs::path p, int at) {
      if (last != nullptr) *last = at;
      return p;
    };
    if (n == 0 && usable(first)) return found(first, 1);
    const fs::path parent = first.parent_path();
    const NameParts parts = split_name(first.filename().string());
    for (n = std::max(n + 1, 2); n <= LAST_NUMBERED; ++n) {
      fs::path candidate = parent / (parts.extension ? fmt::format("{} ({}).{}", parts.stem, n, *parts.extension)
                                                     : fmt::format("{} ({})", parts.stem, n));
      if (usable(candidate)) return found(std::move(candidate), n);
    }
    // After 9999 the transfer id makes the name distinct, and the extension is left off. Storing
    // 9999 sends later searches for this name straight here.
    return found(parent / fmt::format("{}_{}", parts.stem, new_transfer_id(clock)), LAST_NUMBERED);
  };

  fs::path at = folder;
  const fs::path file = relative.filename();
  for (const fs::path& component : relative.parent_path()) {
    const fs::path wanted = at / component;
    if (search != nullptr) {
      // Files of one offer that share a folder must stay together: if "photos" is a plain file on
      // disk, "photos/a.jpg" and "photos/b.jpg" both go to the same "photos (2)".
      if (auto known = search->folders.find(wanted.string()); known != search->folders.end()) {
        at = known->second;
        continue;
      }
    }
    // A folder in use stays in use: it is looked at afresh, not taken from the numbering.
    fs::path chosen = usable_folder(wanted) ? wanted : choose(wanted, usable_folder);
    if (search != nullptr) search->folders.emplace(wanted.string(), chosen);
    at = std::move(chosen);
  }
  return choose(at / file, free);
}

// Cuts root off as text: "/in" and "/in/a/b.txt" give "a/b.txt". A path that does not begin with
// root's text is worked out by lexically_relative instead.
fs::path path_below(const fs::path& root, const fs::path& path) {
  std::string_view rest = path.native();
  if (!rest.starts_with(root.native())) return path.lexically_relative(root);
  rest.remove_prefix(root.native().size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return fs::path(std::string(rest));
}

fs::path sanitize_relative_path(std::string_view name) {
  std::vector<std::string> components;
  size_t start = 0;
  // Runs one past the end so that the last piece is closed like the others. Empty pieces vanish,
  // so "/a//b.txt" becomes the relative "a/b.txt".
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    std::string piece = clean_component(name.substr(start, i - start));
    if (!piece.empty()) components.push_back(std::move(piece));
    start = i + 1;
  }
  // Ten components keep the first seven and the last; the eighth and ninth are dropped.
  if (components.size() > MAX_COMPONENTS) {
    // Deep folders are flattened at the eighth level, but the file keeps its own name.
    components[MAX_COMPONENTS - 1] = std::move(components.back());
    components.resize(MAX_COMPONENTS);
  }
  if (components.empty()) return "file.bin";
  fs::path out;
  for (const std::string& c : components) out /= c;
  return out;
}

// The sender's type decides first; the extension is consulted only when that type is not text,
// image, video or audio.
ShelfItemKind received_file_kind(std::string_view file_type, const fs::path& path) {
  const std::string type = ascii_lowercase(file_type);
  if (type.starts_with("text/")) return ShelfItemKind::Text;
  if (type.starts_with("image/") || type.starts_with("video/") || type.starts_with("audio/")) {
    return ShelfItemKind::Media;
  }
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || !is_valid_utf8(name)) return ShelfItemKind::File;
  const std::string ext = ascii_lowercase(name.substr(dot + 1));
  // The sizes must match the lists: a larger one leaves empty entries, which would match the empty
  // extension of "name.".
  static constexpr std::array<std::string_view, 5> text{"txt", "log", "csv", "md", "json"};
  static constexpr std::array<std::string_view, 24> media{"jpg",  "jpeg", "png", "gif", "bmp", "svg", "ico",  "webp",
                                                          "heic", "heif", "mp4", "mov", "mkv", "avi", "m4v",  "3gp",
                                                          "webm", "mp3",  "wav", "m4a", "ogg", "aac", "flac", "opus"};
  if (std::find(text.begin(), text.end(), ext) != text.end()) return ShelfItemKind::Text;
  if (std::find(media.begin(), media.end(), ext) != media.end()) return ShelfItemKind::Media;
  return ShelfItemKind::File;
}

// Only the first line counts, so a text that opens with a blank line is labelled "Teks" whatever
// follows.
std::string text_label(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = trim_white_space(line);
  size_t pos = 0;
  for (size_t chars = 0; chars < LABEL_CHARS && decode_utf8(line, pos); ++chars) {
  }
  std::string label = repair_utf8(line.substr(0, pos));
  return label.empty() ? "Teks" : label;
}

std::string shown_alias(std::string_view alias) {
  std::string out;
  // Cut before the filtering, so dropped controls count towards the limit and the result can be
  // shorter.
  alias = first_scalars(alias, MAX_SHOWN_ALIAS);
  out.reserve(alias.size());
  for (size_t pos = 0; pos < alias.size();) {
    const size_t start = pos;
    const auto c = decode_utf8(alias, pos);
    if (!c) {
      out += alias.substr(start);  // not UTF-8 from here: kept as it came
      break;
    }
    if (!is_bidi_control(*c)) out += alias.substr(start, pos - start);
  }
  return out;
}

// A strict "less than": names differing only in case compare as equal, so their order is left to
// the sort.
bool cmp_ignore_case(std::string_view a, std::string_view b) { return to_lower_full(a) < to_lower_full(b); }

}  // namespace qn::shelf
