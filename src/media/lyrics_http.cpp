/*
 * Sends one request and hands back the answer's body only when the status is below 400 and the
 * bytes are valid UTF-8.
 */
#include "media/lyrics_http.h"

#include "base/utf.h"

namespace qn::media {

std::optional<std::string> fetch_answer_text(http::HttpClient& client, const http::Request& request, size_t limit) {
  auto response = client.send(request);
  if (!response || (*response)->status() >= 400) return std::nullopt;
  auto body = http::read_body(**response, limit);
  if (!body || !is_valid_utf8(body->bytes)) return std::nullopt;
  return std::move(body->bytes);
}

}  // namespace qn::media
