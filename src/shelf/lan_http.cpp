/*
 * Sends one POST over a fresh connection and hands back the reply with that connection still
 * attached. The call opens a TCP stream, wraps it in TLS when asked, writes the head and the body,
 * then reads the reply's status and headers. The TLS wrapper is itself a stream, so the same
 * framing code serves both kinds of connection. A reply with whatever status counts as success,
 * and its body stays unread on the connection until read_text is called.
 */
#include "shelf/lan_http.h"

#include <fmt/format.h>

#include <system_error>

#include "base/utf.h"

namespace qn::shelf {
namespace {

using platform::NetError;
using platform::NetErrorKind;
using platform::NetResult;
using platform::TcpStream;

// A body piece, and the size of each read of a streamed body.
constexpr size_t BODY_PIECE = 64 * 1024;

// A time-out is named first, so its wording does not depend on a system code. Otherwise the code's
// own message is preferred, and to_string serves errors that carry no code.
std::string net_error_text(const NetError& e) {
  if (e.kind == NetErrorKind::TimedOut) return "timed out";
  if (e.code) return e.code.message();
  return to_string(e);
}

// The TLS session's view of the socket.
class StreamTransport final : public crypto::TlsTransport {
 public:
  explicit StreamTransport(TcpStream& stream) : stream_(stream) {}
  std::expected<size_t, std::string> read(std::span<char> into) override {
    auto n = stream_.read(into);
    if (!n) return std::unexpected(net_error_text(n.error()));
    return *n;
  }
  std::expected<void, std::string> write_all(std::span<const char> bytes) override {
    if (auto ok = stream_.write_all(bytes); !ok) return std::unexpected(net_error_text(ok.error()));
    return {};
  }

 private:
  TcpStream& stream_;
};

// A TLS session over a socket, as a stream the HTTP framing reads like any other.
class TlsStream final : public TcpStream {
 public:
  // transport_ refers to the stream that inner_ owns, so inner_ must stay declared before it:
  // members are built in that order and destroyed in reverse, the session first and the socket
  // last.
  explicit TlsStream(std::unique_ptr<TcpStream> inner) : inner_(std::move(inner)), transport_(*inner_) {}
  ~TlsStream() override {
    // There is no session when the handshake failed or was never run. Closing here happens while
    // the transport and the socket still exist.
    if (session_) session_->close();
  }
  // Must succeed before read or write_all, which use session_ without a check.
  std::expected<void, std::string> handshake(std::shared_ptr<crypto::TlsClientConfig> config) {
    auto session = crypto::TlsSession::connect(std::move(config), transport_);
    if (!session) return std::unexpected(std::move(session.error()));
    session_ = std::move(*session);
    return {};
  }
  NetResult<void> set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) override {
    return inner_->set_timeouts(receive, send);
  }
  NetResult<size_t> read(std::span<char> into) override {
    auto n = session_->read(into);
    // The session's text is dropped here, so a failed read, a time-out included, reaches the
    // framing as an I/O error of kind Other.
    if (!n) return std::unexpected(NetError{NetErrorKind::Other, std::make_error_code(std::errc::io_error)});
    return *n;
  }
  NetResult<void> write_all(std::span<const char> bytes) override {
    if (auto ok = session_->write_all(bytes); !ok) {
      // The NetError below carries only a general code, so TLS's own words are kept for post to
      // fetch through error().
      error_ = ok.error();
      return std::unexpected(NetError{NetErrorKind::Other, std::make_error_code(std::errc::io_error)});
    }
    return {};
  }
  void shutdown() override { inner_->shutdown(); }
  std::expected<platform::SocketAddress, NetError> peer() const override { return inner_->peer(); }
  // The last write's failure in TLS's words.
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<TcpStream> inner_;
  StreamTransport transport_;
  std::unique_ptr<crypto::TlsSession> session_;
  std::string error_;
};

std::string request_head(const LanRequest& r, uint64_t length) {
  std::string head = fmt::format("POST {} HTTP/1.1\r\nHost: {}\r\nContent-Length: {}\r\nConnection: close\r\n",
                                 r.target, host_and_port(r.host, r.port), length);
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Length" || name == "Connection") continue;  // already there
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace

std::string host_and_port(std::string_view ip, uint16_t port) {
  if (ip.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", ip, port);
  return fmt::format("{}:{}", ip, port);
}

// The body is taken off the connection as it is read, so it can be fetched once; a failure gives
// no partial text.
std::expected<std::string, std::string> LanReply::read_text(uint64_t limit) {
  auto body = read_response_body(*conn_, head_, limit);
  if (!body) return std::unexpected(body.error().text);
  if (!is_valid_utf8(*body)) return std::unexpected("the body is not UTF-8");
  return std::move(*body);
}

LanHttpClient::LanHttpClient(std::shared_ptr<platform::Network> network, std::shared_ptr<crypto::TlsClientConfig> tls,
                             LanTimeouts timeouts)
    : network_(std::move(network)), tls_(std::move(tls)), timeouts_(timeouts) {}

std::expected<LanReply, LanFailure> LanHttpClient::post(const LanRequest& r) {
  const std::string where = host_and_port(r.host, r.port);
  if (!network_) return std::unexpected(LanFailure{"no network"});
  auto connected = network_->connect_tcp({r.host, r.port}, timeouts_.connect);
  if (!connected) {
    return std::unexpected(
        LanFailure{fmt::format("connecting to {} failed: {}", where, net_error_text(connected.error()))});
  }
  std::unique_ptr<TcpStream> stream = std::move(*connected);
  TlsStream* tls_stream = nullptr;
  if (r.https) {
    if (!tls_) return std::unexpected(LanFailure{"TLS is not set up"});
    // The handshake counts as part of connecting.
    (void)stream->set_timeouts(timeouts_.connect, timeouts_.connect);
    auto tls = std::make_unique<TlsStream>(std::move(stream));
    if (auto shook = tls->handshake(tls_); !shook) {
      return std::unexpected(LanFailure{fmt::format("{} with {}", shook.error(), where)});
    }
    // The pointer stays valid after the move, since only ownership changes hands; write_failed
    // uses it for the TLS error text.
    tls_stream = tls.get();
    stream = std::move(tls);
  }
  // From here the limits are those for each read and write; left at the handshake's values, they
  // could cut off a device slow to answer.
  if (auto set = stream->set_timeouts(timeouts_.read, timeouts_.write); !set) {
    return std::unexpected(LanFailure{"the connection's time-outs cannot be set: " + net_error_text(set.error())});
  }

  const bool streamed = static_cast<bool>(r.source);
  const uint64_t length = streamed ? r.content_length : r.body.size();
  auto conn = std::make_unique<Connection>(std::move(stream));
  auto write_failed = [&](const NetError& e) {
    return LanFailure{
        fmt::format("sending to {} failed: {}", where,
                    tls_stream != nullptr && !tls_stream->error().empty() ? tls_stream->error() : net_error_text(e))};
  };
  std::optional<LanFailure> failure;
  std::string out = request_head(r, length);
  if (!streamed) {
    out += r.body;
    if (auto ok = conn->stream().write_all(out); !ok) failure = write_failed(ok.error());
  } else if (auto ok = conn->stream().write_all(out); !ok) {
    failure = write_failed(ok.error());
  } else {
    std::vector<char> piece(BODY_PIECE);
    // With 150000 bytes to send, the pieces asked for are 65536, 65536 and 18928, if the source
    // fills each one. The last is cut so that the source cannot run past the announced length.
    for (uint64_t sent = 0; sent < length && !failure;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(length - sent, piece.size()));
      auto n = r.source(std::span(piece.data(), want));
      // A source failure returns at once without waiting for a reply, as the device has not been
      // sent the length it was promised.
      if (!n) return std::unexpected(LanFailure{"reading the body failed: " + n.error()});
      if (*n == 0) return std::unexpected(LanFailure{"the body ended before its announced length", true});
      if (auto ok = conn->stream().write_all(std::span<const char>(piece.data(), *n)); !ok) {
        failure = write_failed(ok.error());
      }
      sent += *n;
    }
  }

  // A device may answer (and close) before it has taken the whole body: its answer counts.
  auto head = read_response_head(*conn);
  // With no reply to read, an earlier write failure explains more than the missing reply does.
  if (!head) {
    if (failure) return std::unexpected(std::move(*failure));
    return std::unexpected(LanFailure{fmt::format("{} sent no valid HTTP reply", where)});
  }
  return LanReply(head->status, *head, std::move(conn));
}

}  // namespace qn::shelf
