// What a device answers the shelf's sender: a reply's status line, headers and body read the way
// the sender reads them (the whole body up to a limit), then the prepare-upload reply parsed. The
// first byte chooses how many bytes each read of the socket hands over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fake/fake_net.h"
#include "shelf/http_framing.h"
#include "shelf/sender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)qn::shelf::parse_outbound_prepare_resp(input);
  auto stream = std::make_unique<qn::platform::FakeTcpStream>(input);
  stream->piece = 1 + data[0];
  qn::shelf::Connection conn(std::move(stream));
  if (auto head = qn::shelf::read_response_head(conn)) {
    if (auto body = qn::shelf::read_response_body(conn, *head, 1 << 16)) {
      (void)qn::shelf::parse_outbound_prepare_resp(*body);
    }
  }
  return 0;
}
