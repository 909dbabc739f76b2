// What a device answers the shelf's sender: a reply's status line, headers and body read the way
// the sender reads them (the whole body up to a limit), then the prepare-upload reply parsed. The
// first byte chooses how many bytes each read of the socket hands over. Read with the ids the
// sender offered, the reply must keep the same tokens for them as read without.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "platform/fake/fake_net.h"
#include "shelf/http_framing.h"
#include "shelf/sender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = qn::shelf::parse_outbound_prepare_resp(input);
  const std::set<std::string> offered{"f0", "f1"};
  const auto offered_only = qn::shelf::parse_outbound_prepare_resp(input, &offered);
  if (whole.has_value() != offered_only.has_value()) std::abort();
  if (whole) {
    for (const auto& [id, token] : offered_only->files) {
      if (!offered.contains(id) || whole->files.at(id) != token) std::abort();
    }
    if (offered_only->files.size() + offered_only->unoffered != whole->files.size()) std::abort();
  }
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
