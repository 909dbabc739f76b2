#include "base/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

#include "base/utf.h"

namespace qn {

bool is_white_space(char32_t c) noexcept { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_letter(char32_t c) noexcept { return u_isalpha(static_cast<UChar32>(c)); }
bool is_digit(char32_t c) noexcept { return u_isdigit(static_cast<UChar32>(c)); }
bool is_alphanumeric(char32_t c) noexcept { return is_letter(c) || is_digit(c); }

std::string_view trim_white_space(std::string_view s) noexcept {
  std::size_t begin = s.size(), end = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = decode_utf8(s, pos);
    // A repaired byte decodes as U+FFFD, which is not white space, so it is kept as it stands.
    if (!is_white_space(*c)) {
      if (begin == s.size()) begin = start;
      end = pos;
    }
  }
  return begin < end ? s.substr(begin, end - begin) : s.substr(0, 0);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t piece = std::string_view::npos;  // start of the piece being read
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = decode_utf8(s, pos);
    if (is_white_space(*c)) {
      if (piece != std::string_view::npos) pieces.push_back(s.substr(piece, start - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = start;
    }
  }
  if (piece != std::string_view::npos) pieces.push_back(s.substr(piece));
  return pieces;
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::string_view piece : split_white_space(s)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::string_view trim_start_white_space(std::string_view s) noexcept {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    if (!is_white_space(*decode_utf8(s, pos))) return s.substr(start);
  }
  return s.substr(s.size());
}

namespace {

// Opened once: the map is only read after creation, which ICU allows from several threads.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish or Lithuanian tailoring, whatever the process locale is.
    UCaseMap* m = ucasemap_open("", 0, &status);
    return std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>(U_FAILURE(status) ? nullptr : m, &ucasemap_close);
  }();
  return map.get();
}

}  // namespace

namespace {

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view s, CaseMapping mapping) {
  const std::string repaired = repair_utf8(s);
  const UCaseMap* map = root_case_map();
  // ICU fails only when it cannot allocate its data; the text then stays as it is.
  if (map == nullptr) return repaired;
  UErrorCode status = U_ZERO_ERROR;
  // Case mapping rarely grows text much; one retry with the exact size covers the rest.
  std::string out(repaired.size() + 16, '\0');
  int32_t n = mapping(map, out.data(), static_cast<int32_t>(out.size()), repaired.data(),
                      static_cast<int32_t>(repaired.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n));
    n = mapping(map, out.data(), n, repaired.data(), static_cast<int32_t>(repaired.size()), &status);
  }
  if (U_FAILURE(status)) return repaired;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::string to_lower_full(std::string_view s) { return map_case(s, ucasemap_utf8ToLower); }
std::string to_upper_full(std::string_view s) { return map_case(s, ucasemap_utf8ToUpper); }

}  // namespace qn
