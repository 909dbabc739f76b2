#pragma once
// The server end of TLS for tests, on OpenSSL, with a certificate made here: by default an RSA-2048
// self-signed one, as LocalSend's apps serve. It asks every client for a certificate (any is
// taken, none is fine) and notes what the client presented and which signature schemes it offered.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace qn::test {

class TlsServerConnection;

class TlsTestServerContext {
 public:
  // A new RSA-2048 key and a self-signed certificate on it, valid from `from_days` days from now to
  // `to_days` (by default from yesterday for a year; both in the past: an expired one).
  static std::unique_ptr<TlsTestServerContext> rsa_2048(long from_days = -1, long to_days = 365);
  ~TlsTestServerContext();

  const std::string& certificate_der() const { return certificate_der_; }
  // The certificate's SHA-256 in hexadecimal: what such a device announces as its fingerprint.
  std::string fingerprint() const;

  // The handshake on a connected socket, which the connection takes over; nothing when it failed.
  std::unique_ptr<TlsServerConnection> accept(int fd);

 private:
  TlsTestServerContext() = default;
  SSL_CTX* ctx_ = nullptr;
  std::string certificate_der_;
};

class TlsServerConnection {
 public:
  TlsServerConnection(SSL* ssl, int fd);
  ~TlsServerConnection();  // closes the socket
  // Bytes read; 0 at the end; -1 on a failure.
  long read(std::span<char> into);
  bool write(std::string_view bytes);

  std::string client_certificate_der;               // empty when the client presented none
  std::vector<uint16_t> offered_signature_schemes;  // TLS code points, in the client's order

 private:
  SSL* ssl_;
  int fd_;
};

}  // namespace qn::test
