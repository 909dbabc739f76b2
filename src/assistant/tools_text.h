#pragma once
// Small text helpers of the tools: substring tests against word tables, removal and replacement of
// every occurrence, the first characters of a text.
// TODO(assistant): the assistant's shared word helpers and base's character counts, once both are
// on main.
#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/utf.h"

namespace qn::assistant::tools_text {

inline bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// Every occurrence of `from`, left to right, without overlaps.
inline std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit = text.find(from); !from.empty() && hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The first `n` characters (scalar values).
inline std::string_view first_characters(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && decode_utf8(text, pos); ++i) {
  }
  return text.substr(0, pos);
}

}  // namespace qn::assistant::tools_text
