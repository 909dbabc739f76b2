#pragma once
// TLS clients on OpenSSL 3 over a byte stream the caller supplies (a socket of the platform layer,
// a test's pipe), for peers on the local network that serve self-signed certificates: TLS 1.2 or
// 1.3; the server's certificate judged by the caller instead of a chain of trust (OpenSSL still
// checks every handshake signature against that certificate's key); the signature schemes the
// caller names, in its order; a client certificate of our own, made on the spot. Errors are texts.
//
// A configuration may serve several sessions, one thread each; a session belongs to one thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qn::crypto {

// The connected stream a session travels over; blocking, with the caller's time-outs.
class TlsTransport {
 public:
  virtual ~TlsTransport() = default;
  // Some bytes, at most into.size(); 0 once the other side has closed.
  [[nodiscard]] virtual std::expected<size_t, std::string> read(std::span<char> into) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> write_all(std::span<const char> bytes) = 0;
};

// A certificate and its private key, both DER; the key as PKCS#8.
struct CertificateAndKey {
  std::string certificate_der;
  std::string private_key_der;
};

struct SelfSignedRequest {
  std::string common_name;
  std::vector<std::string> dns_names;  // the subject alternative names
  // Valid from this long before now (a peer whose clock runs behind still accepts it) ...
  std::chrono::seconds valid_before = std::chrono::hours(24);
  // ... to this long after.
  std::chrono::seconds valid_after = std::chrono::hours(24 * 366);
};

// An X.509 v3 certificate on a new P-256 key, signed by that key with ECDSA-SHA256, with a random
// positive serial number of 126 bits, the name as subject and issuer, and the DNS names.
[[nodiscard]] std::expected<CertificateAndKey, std::string> make_self_signed_p256_certificate(
    const SelfSignedRequest& request);

// Judges the server's end-entity certificate (DER): nothing accepts it, a text refuses it and says
// why. Chain, names, validity and revocation are the judge's business, not OpenSSL's.
using CertificateJudge = std::function<std::optional<std::string>(std::span<const uint8_t> leaf_der)>;

struct TlsClientOptions {
  CertificateJudge judge_server_certificate;  // none refuses every certificate
  // The signature schemes offered and accepted, in OpenSSL's list form
  // ("RSA+SHA256:ECDSA+SHA256:rsa_pss_rsae_sha256:ed25519"); empty keeps OpenSSL's own.
  std::string signature_algorithms;
};

class TlsClientConfig {
 public:
  // TLS 1.2 and 1.3 with OpenSSL's default cipher suites and groups; fails when OpenSSL refuses the
  // configuration (a scheme it does not know, say).
  [[nodiscard]] static std::expected<std::shared_ptr<TlsClientConfig>, std::string> make(TlsClientOptions options);
  ~TlsClientConfig();
  TlsClientConfig(const TlsClientConfig&) = delete;
  TlsClientConfig& operator=(const TlsClientConfig&) = delete;

  // The certificate presented when a server asks for one. On failure the configuration may hold part
  // of it: make a new one.
  [[nodiscard]] std::expected<void, std::string> use_client_certificate(const CertificateAndKey& identity);

  struct Impl;

 private:
  explicit TlsClientConfig(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class TlsSession;
};

class TlsSession {
 public:
  // The handshake over `transport`, which must outlive the session. The failure says whether the
  // certificate was refused (the judge's text), the stream failed (its text) or TLS itself did.
  [[nodiscard]] static std::expected<std::unique_ptr<TlsSession>, std::string> connect(
      std::shared_ptr<TlsClientConfig> config, TlsTransport& transport);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Some plain bytes; 0 at the end of the stream (also when the server just closed the connection:
  // the framing above says whether everything came).
  [[nodiscard]] std::expected<size_t, std::string> read(std::span<char> into);
  [[nodiscard]] std::expected<void, std::string> write_all(std::span<const char> bytes);
  // Says goodbye to the server (close_notify); failures are ignored.
  void close();

  struct Impl;

 private:
  explicit TlsSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qn::crypto
