/*
 * Makes a self-signed certificate in memory, holds it in an OpenSSL server context and turns
 * connected sockets into TLS connections. rsa_2048 builds the context, accept runs the handshake
 * on it, and the resulting connection records the client's certificate and signature schemes
 * before any data is read. Each step clears OpenSSL's per-thread error queue when done, because
 * SSL_get_error consults that queue and a stale entry could distort a later result.
 */
#include "support/tls_test_server.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <csignal>

#include "base/crypto.h"

namespace qn::test {

std::unique_ptr<TlsTestServerContext> TlsTestServerContext::rsa_2048(long from_days, long to_days) {
  std::unique_ptr<TlsTestServerContext> out(new TlsTestServerContext());
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  bool ok = key != nullptr && cert != nullptr;
  if (ok) {
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 20260105);
    // Offsets are in seconds from now: -1 day becomes -86400, a certificate already valid since
    // yesterday.
    X509_gmtime_adj(X509_getm_notBefore(cert), from_days * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), to_days * 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("LocalSend User"), -1,
                               -1, 0);
    // Issuer equal to subject makes it self-signed. Signing comes last because the signature
    // covers the fields set above.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    out->ctx_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to the certificate and key, so both are freed below
    // whether or not this worked.
    ok = out->ctx_ != nullptr && SSL_CTX_use_certificate(out->ctx_, cert) == 1 &&
         SSL_CTX_use_PrivateKey(out->ctx_, key) == 1;
  }
  if (ok) {
    // Ask for a client certificate and take whatever comes, as a LocalSend receiver does.
    SSL_CTX_set_verify(out->ctx_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    // A client that closes without a close_notify then counts as a normal end, and read() returns
    // 0 instead of -1.
    SSL_CTX_set_options(out->ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The first call only measures. The second writes and moves its pointer forward, hence the
    // separate `at`.
    const int n = i2d_X509(cert, nullptr);
    out->certificate_der_.resize(static_cast<size_t>(n));
    auto* at = reinterpret_cast<unsigned char*>(out->certificate_der_.data());
    i2d_X509(cert, &at);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  ERR_clear_error();
  return ok ? std::move(out) : nullptr;
}

// Each SSL holds its own reference to the context, so a connection may outlive this object.
TlsTestServerContext::~TlsTestServerContext() { SSL_CTX_free(ctx_); }

std::string TlsTestServerContext::fingerprint() const { return crypto::sha256_hex(certificate_der_); }

std::unique_ptr<TlsServerConnection> TlsTestServerContext::accept(int fd) {
  // OpenSSL writes to the socket with write(2): a client that went away must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  SSL* ssl = SSL_new(ctx_);
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
    // The socket is owned from the call on, so it is closed on failure too; SSL_free accepts null.
    SSL_free(ssl);
    ::close(fd);
    ERR_clear_error();
    return nullptr;
  }
  return std::make_unique<TlsServerConnection>(ssl, fd);
}

TlsServerConnection::TlsServerConnection(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {
  if (X509* peer = SSL_get1_peer_certificate(ssl)) {
    const int n = i2d_X509(peer, nullptr);
    client_certificate_der.resize(static_cast<size_t>(n));
    auto* at = reinterpret_cast<unsigned char*>(client_certificate_der.data());
    i2d_X509(peer, &at);
    X509_free(peer);
  }
  // Index -1 asks just for the number of schemes offered.
  const int count = SSL_get_sigalgs(ssl, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    unsigned char rsig = 0, rhash = 0;
    SSL_get_sigalgs(ssl, i, nullptr, nullptr, nullptr, &rsig, &rhash);
    // The hash byte is the high one: rhash 4 and rsig 1 give 0x0401, rsa_pkcs1_sha256.
    offered_signature_schemes.push_back(static_cast<uint16_t>((rhash << 8) | rsig));
  }
}

TlsServerConnection::~TlsServerConnection() {
  SSL_shutdown(ssl_);
  SSL_free(ssl_);
  ::close(fd_);
  ERR_clear_error();
}

long TlsServerConnection::read(std::span<char> into) {
  size_t n = 0;
  const int r = SSL_read_ex(ssl_, into.data(), into.size(), &n);
  if (r == 1) return static_cast<long>(n);
  const int e = SSL_get_error(ssl_, r);
  ERR_clear_error();
  return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsServerConnection::write(std::string_view bytes) {
  size_t n = 0;
  // An empty write succeeds without reaching OpenSSL, whose behaviour for zero bytes is undefined.
  const bool ok = bytes.empty() || SSL_write_ex(ssl_, bytes.data(), bytes.size(), &n) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace qn::test
