/*
 * Replaces text in one forward pass; inserted text is not searched again.
 */
#include "assistant/words.h"

namespace qn::assistant {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match without advancing, and the loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with(from)) {
      out.append(to);
      i += from.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace qn::assistant
