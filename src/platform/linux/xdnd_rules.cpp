/*
 * Turns a dropped URI list into local paths, writes a path back as a URI, and picks the next step
 * of a drag. parse_uri_list cuts the text into lines and file_path_of judges each alone, so a bad
 * entry doesn't stop the rest. No state is kept between calls.
 */
#include "platform/linux/xdnd_rules.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/http.h"

namespace qn::platform {
namespace {

// The path of one file URI of this machine, or nothing.
std::optional<std::filesystem::path> file_path_of(std::string_view uri, std::string_view local_host) {
  if (!ascii_istarts_with(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // With an empty local_host, only an empty host or "localhost" passes.
    if (!host.empty() && host != "localhost" && (local_host.empty() || host != local_host)) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // A query or a fragment has no place in a file name here.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must be inside the text: for "/a%4", i is 2 and 4 >= 4 rejects it.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = ascii_hex_value(rest[i + 1]), lo = ascii_hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%20" gives 2 * 16 + 0 = 32, a space. "%23" may still become "#", since the check above saw
    // only undecoded text.
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return std::filesystem::path(std::move(path));
}

}  // namespace

std::vector<std::optional<std::filesystem::path>> parse_uri_list(std::string_view text, std::string_view local_host) {
  std::vector<std::optional<std::filesystem::path>> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a newline, npos + 1 would wrap to 0 and the loop would never end.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    out.push_back(file_path_of(line, local_host));
  }
  return out;
}

std::string file_uri(const std::filesystem::path& absolute) {
  return "file://" + http::percent_encode(absolute.native(), "/");
}

DragStep drag_step(bool escape_pressed, bool left_button_down) {
  // Tested first, so Escape wins even when the button is already released.
  if (escape_pressed) return DragStep::Cancel;
  return left_button_down ? DragStep::Continue : DragStep::Drop;
}

}  // namespace qn::platform
