#pragma once
// The word tests of the assistant's rules: substring tests on lower-cased text against fixed
// tables, and plain text replacement.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace qn::assistant {

// True when `text` holds any of `words` as a substring.
inline bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// Every occurrence of `from`, left to right, without overlaps; an empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace qn::assistant
