#pragma once
// One GET of a lyrics lookup, as both lyrics services need it: the answer's text, or nothing for any
// failure, which only moves the lookup on to its next step.
#include <cstddef>
#include <optional>
#include <string>

#include "base/http.h"

namespace qn::media {

// Body limits: a longer body is cut there, and the cut text then fails as JSON.
inline constexpr size_t LYRICS_BODY_LIMIT = 512 * 1024;
inline constexpr size_t NETEASE_SEARCH_LIMIT = 256 * 1024;

// The text of the answer (http::fetch_text); none for any failure.
inline std::optional<std::string> fetch_answer_text(http::HttpClient& client, const http::Request& request,
                                                    size_t limit) {
  return http::fetch_text(client, request, limit);
}

}  // namespace qn::media
