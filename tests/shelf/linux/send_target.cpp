/*
 * Accepts connections on a loopback socket, reads one request from each, records it and answers
 * with a scripted reply. The constructor binds and starts the thread, and that thread loops in
 * serve(), passing each accepted socket to handle(), which wraps it in a TargetStream so that
 * plain and TLS connections go through the same framing code. The scripts and the recorded
 * requests are shared with the test's thread under mutex_, while the connection count is atomic.
 * The destructor wakes the loop through a pipe and joins the thread before it closes the
 * descriptors. A script must therefore be installed before the request it is to answer.
 */
#include "send_target.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii.h"
#include "shelf/localsend.h"

namespace qn::shelf::test {
namespace {

using platform::NetError;
using platform::NetErrorKind;
using platform::NetResult;

// An accepted socket as the framing's stream, plain or through the test's TLS server end.
class TargetStream final : public platform::TcpStream {
 public:
  explicit TargetStream(int fd) : fd_(fd) {}
  explicit TargetStream(std::unique_ptr<::qn::test::TlsServerConnection> tls) : tls_(std::move(tls)) {}
  ~TargetStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  NetResult<void> set_timeouts(std::chrono::milliseconds, std::chrono::milliseconds) override { return {}; }
  NetResult<size_t> read(std::span<char> into) override {
    const long n = tls_ ? tls_->read(into) : ::read(fd_, into.data(), into.size());
    if (n < 0) return std::unexpected(NetError{NetErrorKind::Other, {}});
    // The limit is tested before the append, so the copy can pass 16 KiB by up to one read. At end
    // of stream n is 0 and nothing is added.
    if (seen.size() < 16 * 1024) seen.append(into.data(), static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
  std::string seen;  // the first bytes read: the request's head, whose header names a test checks
  NetResult<void> write_all(std::span<const char> bytes) override {
    if (tls_) {
      if (!tls_->write(std::string_view(bytes.data(), bytes.size()))) return std::unexpected(NetError{});
      return {};
    }
    while (!bytes.empty()) {
      // send may take part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a closed
      // peer into an error return; without it SIGPIPE would end the test binary.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return std::unexpected(NetError{});
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
  }
  void shutdown() override {}
  std::expected<platform::SocketAddress, NetError> peer() const override { return platform::SocketAddress{}; }
  ::qn::test::TlsServerConnection* tls() const { return tls_.get(); }

 private:
  // Stays -1 under TLS, so the destructor closes a descriptor only for a plain stream.
  int fd_ = -1;
  std::unique_ptr<::qn::test::TlsServerConnection> tls_;
};

// Every offered file taken, each with the token "tok-<id>".
TargetReply take_every_file(const TargetRequest& r) {
  const auto offer = parse_prepare_upload_req(r.body);
  if (!offer) return {400, R"({"message":"Invalid JSON"})"};
  std::map<std::string, std::string> tokens;
  for (const auto& [id, meta] : offer->files) tokens[id] = "tok-" + id;
  return {200, write_prepare_upload_reply("session-1", tokens)};
}

}  // namespace

::qn::test::TlsTestServerContext& SendTarget::tls_context() {
  // Built once, on first use, and kept for the whole process, so its fingerprint is the same for
  // each TLS target.
  static const std::unique_ptr<::qn::test::TlsTestServerContext> shared = ::qn::test::TlsTestServerContext::rsa_2048();
  return *shared;
}

SendTarget::SendTarget(Kind kind)
    : kind_(kind), prepare_(take_every_file), upload_([](const TargetRequest&) { return TargetReply{}; }) {
  // Makes the shared context here, before the serving thread exists, so the first connection does
  // not have to wait for it.
  if (kind_ == Kind::Tls) (void)tls_context();
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed port asks the kernel for a free one, and getsockname reads back which it chose.
  // When a step fails, port_ stays 0 and no thread starts; the destructor copes with both.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

SendTarget::~SendTarget() {
  // The byte makes wake_[0] readable and so ends the poll. Joining comes before closing, because
  // serve() still uses these descriptors until it returns.
  if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string SendTarget::fingerprint() const { return kind_ == Kind::Tls ? tls_context().fingerprint() : ""; }

void SendTarget::on_prepare(std::function<TargetReply(const TargetRequest&)> reply) {
  std::lock_guard lock(mutex_);
  prepare_ = std::move(reply);
}

void SendTarget::on_upload(std::function<TargetReply(const TargetRequest&)> reply) {
  std::lock_guard lock(mutex_);
  upload_ = std::move(reply);
}

std::vector<TargetRequest> SendTarget::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<TargetRequest> SendTarget::uploads() const {
  std::vector<TargetRequest> out;
  // requests() hands back a copy, so moving elements out of it leaves the recorded list whole.
  for (auto& r : requests()) {
    if (r.path == "/api/localsend/v2/upload") out.push_back(std::move(r));
  }
  return out;
}

void SendTarget::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the listening socket, so a stop wins over connections still waiting to be
    // accepted.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before any handshake or parsing, so an attempt that fails TLS shows here though it
    // leaves no entry in requests_.
    ++connections_;
    handle(fd);
  }
}

void SendTarget::handle(int fd) {
  std::unique_ptr<TargetStream> stream;
  if (kind_ == Kind::Tls) {
    auto tls = tls_context().accept(fd);  // closes the socket when the handshake fails
    if (!tls) return;
    stream = std::make_unique<TargetStream>(std::move(tls));
  } else {
    stream = std::make_unique<TargetStream>(fd);
  }
  TargetRequest request;
  if (auto* tls = stream->tls()) {
    request.client_certificate_der = tls->client_certificate_der;
    request.offered_schemes = tls->offered_signature_schemes;
  }
  // Ownership moves into conn on the next line; this pointer is for reading the kept bytes while
  // conn lives.
  TargetStream* raw = stream.get();
  Connection conn(std::move(stream));
  auto head = read_request_head(conn);
  if (!head) return;
  request.path = head->path;
  request.raw_query = head->query;
  request.query = parse_query(head->query);
  // The framing keeps only what frames the body; the headers themselves are read from the bytes.
  const std::string_view text(raw->seen);
  // Starts at the line break that ends the request line. For "POST / HTTP/1.1\r\nHost: x\r\n\r\n",
  // at is 15 and end is 24, giving "Host: x"; then at is 24 and end is 26, which is at + 2, the
  // blank line that stops the loop.
  size_t at = text.find("\r\n");
  for (size_t end;
       at != std::string_view::npos && (end = text.find("\r\n", at + 2)) != std::string_view::npos && end > at + 2;
       at = end) {
    const std::string_view line = text.substr(at + 2, end - at - 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // A name sent twice keeps its last value.
    request.headers[ascii_lowercase(line.substr(0, colon))] = std::string(value);
  }
  if (request.path == "/api/localsend/v2/upload") {
    auto sink = [&](std::span<const char> bytes) -> std::expected<void, std::string> {
      request.body.append(bytes.data(), bytes.size());
      return {};
    };
    (void)copy_upload_body(conn, *head, sink, uint64_t{1} << 32, {});
  } else {
    request.body = read_limited_body(conn, *head, 16 << 20, 16 << 20);
  }
  std::function<TargetReply(const TargetRequest&)> script;
  {
    std::lock_guard lock(mutex_);
    // A path other than prepare-upload gets the upload script. The script is copied under the lock
    // but called after it is released, so it may use the target's own methods without deadlock.
    // Recording comes before the reply, so a sender that has its answer finds the request already
    // listed.
    script = request.path == "/api/localsend/v2/prepare-upload" ? prepare_ : upload_;
    requests_.push_back(request);
  }
  const TargetReply reply = script ? script(request) : TargetReply{404, "{}"};
  conn.write(
      fmt::format("HTTP/1.1 {} Reply\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
                  "close\r\n\r\n{}",
                  reply.status, reply.body.size(), reply.body));
}

}  // namespace qn::shelf::test
