// The shelf receiver's HTTP framing on whatever a peer may send: request heads one after another,
// each body read the way its route would (a whole small body or a streamed upload), the query
// string decoded. The first byte chooses how many bytes each read of the socket hands over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fake/fake_net.h"
#include "shelf/http_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto stream =
      std::make_unique<qn::platform::FakeTcpStream>(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  stream->piece = 1 + data[0];
  qn::shelf::Connection conn(std::move(stream));
  for (int request = 0; request < 16; ++request) {
    auto head = qn::shelf::read_request_head(conn);
    if (!head) break;
    (void)qn::shelf::parse_query(head->query);
    if (head->path.size() % 2 == 0) {
      (void)qn::shelf::read_limited_body(conn, *head, 1 << 16, 1 << 12);
    } else {
      auto sink = [](std::span<const char>) -> std::expected<void, std::string> { return {}; };
      if (!qn::shelf::copy_upload_body(conn, *head, sink, 1 << 20, {})) break;
    }
    qn::shelf::write_json_response(conn, "200 OK", "{}", !head->close);
    if (!conn.body_finished()) break;
  }
  return 0;
}
