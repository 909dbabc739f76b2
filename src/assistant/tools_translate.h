#pragma once
// Translation for the chat page's translate mode: a public web translation endpoint first, and a
// public translation memory when the first gives nothing. Never the chat service.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/tools.h"
#include "base/http.h"

namespace qn::assistant {

struct TranslateRoots {
  std::string primary;    // "/translate_a/single", a JSON array
  std::string secondary;  // "/get", a JSON object
};

inline constexpr size_t TRANSLATE_BODY_LIMIT = 128 * 1024;

// The text in the target language (a code of the chat page's chips), trimmed; nothing when both
// services fail or give only white space.
std::optional<Translation> translate(http::HttpClient& agent, const TranslateRoots& roots, std::string_view text,
                                     std::string_view target);

// ---- the parts, for tests and the fuzz target ----

// The first service's array: the first strings of the pieces of its first element, joined, trimmed,
// and the source code of its third element ("auto" without one); nothing when that is empty.
std::optional<Translation> parse_primary_translation(std::string_view body);
// The second service's object: "responseData" → "translatedText", trimmed; nothing when empty.
std::optional<std::string> parse_secondary_translation(std::string_view body);

}  // namespace qn::assistant
