#pragma once
// A LocalSend v2 receiver of the test's own, for the sender to send to: on 127.0.0.1 at a free
// port, plain or over TLS (an RSA-2048 self-signed certificate, as LocalSend's apps serve, asking
// for the client's certificate), reading requests with the receiver's own framing. By default it
// takes every offered file (token "tok-<id>") and every upload; a test scripts other replies. Each
// connection is served in turn on the target's one thread and closed after its reply.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shelf/http_framing.h"
#include "support/tls_test_server.h"

namespace qn::shelf::test {

struct TargetRequest {
  std::string path;
  std::string raw_query;  // as sent
  Query query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string client_certificate_der;     // TLS only: what the client presented
  std::vector<uint16_t> offered_schemes;  // TLS only: the signature schemes it offered
};

struct TargetReply {
  uint16_t status = 200;
  std::string body = "{}";
};

class SendTarget {
 public:
  enum class Kind { Plain, Tls };
  explicit SendTarget(Kind kind);
  ~SendTarget();
  SendTarget(const SendTarget&) = delete;
  SendTarget& operator=(const SendTarget&) = delete;

  uint16_t port() const { return port_; }
  // The SHA-256 of the TLS certificate: what such a device announces (empty for a plain target).
  std::string fingerprint() const;

  // Scripts, set before the sender comes. The default offer reply takes every file.
  void on_prepare(std::function<TargetReply(const TargetRequest&)> reply);
  void on_upload(std::function<TargetReply(const TargetRequest&)> reply);

  std::vector<TargetRequest> requests() const;
  std::vector<TargetRequest> uploads() const;  // the upload requests alone, in order
  int connections() const { return connections_.load(); }

  // The test server's TLS context, shared by every TLS target of the test binary.
  static ::qn::test::TlsTestServerContext& tls_context();

 private:
  void serve();
  void handle(int fd);

  Kind kind_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::function<TargetReply(const TargetRequest&)> prepare_, upload_;
  std::vector<TargetRequest> requests_;
  std::thread thread_;
};

}  // namespace qn::shelf::test
