#pragma once
// Cover bytes behind a player's mpris:artUrl: a local file (file://) or a web address (https://).
// Both stop reading one byte past the limit, so a huge or endless source costs no more than that.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/http.h"
#include "platform/media_sessions.h"

namespace qn::platform::mpris {

// A regular file of 1..limit bytes, opened without blocking (a FIFO or a device is refused before
// it can hold the worker up). A file that shrank while being read gives what was there.
[[nodiscard]] std::expected<std::vector<uint8_t>, MediaError> read_file_cover(const std::string& path, size_t limit);

// A GET through `client` within `timeout`: a 2xx answer with a body of 1..limit bytes.
[[nodiscard]] std::expected<std::vector<uint8_t>, MediaError> read_web_cover(http::HttpClient& client,
                                                                             const std::string& url, size_t limit,
                                                                             std::chrono::milliseconds timeout);

}  // namespace qn::platform::mpris
