#pragma once
// The sender's HTTP/1.1 client: one POST per connection to a device on the LAN, over plain TCP or
// TLS (shelf/lan_pin.h judges the device's certificate), with a time-out per operation rather than
// per request, so a large upload may take as long as its bytes keep moving. Nothing is followed
// (a redirect is an answer like any other). Blocking; one client per send thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/tls.h"
#include "platform/net.h"
#include "shelf/http_framing.h"

namespace qn::shelf {

struct LanTimeouts {
  std::chrono::milliseconds connect{6'000};  // the TCP connection and the TLS handshake
  std::chrono::milliseconds read{120'000};   // each read once connected
  std::chrono::milliseconds write{300'000};  // each write once connected
};

// A streamed request body: fills `into` and gives the bytes placed, 0 at its end.
using BodySource = std::function<std::expected<size_t, std::string>(std::span<char> into)>;

struct LanRequest {
  bool https = false;
  std::string host;  // the device's numeric address
  uint16_t port = 0;
  std::string target;  // "/api/localsend/v2/..." with its query
  std::vector<std::pair<std::string, std::string>> headers;
  // The body: `body` as it stands, or, with a source, `content_length` bytes streamed from it.
  std::string body;
  BodySource source;
  uint64_t content_length = 0;
};

// A request that brought no status back.
struct LanFailure {
  std::string text;         // what went wrong, in the client's own (English) words
  bool body_short = false;  // the source ended before the announced length
};

// A reply whose status came back; its body is there to be read or not.
class LanReply {
 public:
  LanReply(uint16_t status, ResponseHead head, std::unique_ptr<Connection> conn)
      : status(status), head_(head), conn_(std::move(conn)) {}
  uint16_t status;
  // The body whole, as valid UTF-8 of at most `limit` bytes; the failure's text otherwise.
  [[nodiscard]] std::expected<std::string, std::string> read_text(uint64_t limit);

 private:
  ResponseHead head_;
  std::unique_ptr<Connection> conn_;
};

class LanHttpClient {
 public:
  // `tls` serves the https requests; without it they fail.
  LanHttpClient(std::shared_ptr<platform::Network> network, std::shared_ptr<crypto::TlsClientConfig> tls,
                LanTimeouts timeouts = {});
  // Host, Content-Length and Connection: close are added; the caller's headers follow them.
  [[nodiscard]] std::expected<LanReply, LanFailure> post(const LanRequest& request);

 private:
  std::shared_ptr<platform::Network> network_;
  std::shared_ptr<crypto::TlsClientConfig> tls_;
  LanTimeouts timeouts_;
};

// "192.168.1.5:53317", "[fe80::1]:53317".
std::string host_and_port(std::string_view ip, uint16_t port);

}  // namespace qn::shelf
