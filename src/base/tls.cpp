/*
 * Runs TLS client sessions over a stream supplied by the caller and makes self-signed
 * certificates, both with OpenSSL. A config owns the SSL_CTX and the judge that accepts or refuses
 * server certificates; a session shares its config and owns the SSL object. OpenSSL moves its
 * bytes through a custom BIO whose callbacks find the transport through the session's Link, and
 * they leave error texts there for the session to return. The transport is only borrowed, so it
 * must outlive the session's last read, write or close.
 */
#include "base/tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <limits>
#include <utility>

#include "base/crypto.h"

namespace qn::crypto {
namespace {

// OpenSSL's oldest queued error as text, or `fallback` when there is none; the queue is emptied.
std::string openssl_error(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Makes an OpenSSL free function part of the deleter's type, so the smart pointers below carry no
// function pointer and every early return releases what was built so far.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Freer<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

template <class T, int (*Encode)(const T*, unsigned char**)>
std::string der_of(const T* object) {
  // The i2d functions return the length when given no buffer, so the first call measures and the
  // second writes. Any failure yields an empty string, which callers treat as an error.
  const int n = Encode(object, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  // The encoder advances this pointer past what it wrote, hence a separate variable.
  auto* at = reinterpret_cast<unsigned char*>(out.data());
  if (Encode(object, &at) != n) return {};
  return out;
}

// What a session's BIO and its verify callback leave for the session to report.
struct Link {
  // Transport and judge are borrowed pointers: the caller keeps the transport alive, and the
  // session's shared config keeps the judge alive.
  TlsTransport* transport = nullptr;
  const CertificateJudge* judge = nullptr;
  std::optional<std::string> transport_error;
  std::optional<std::string> refusal;
};

int bio_write(BIO* bio, const char* data, int len) {
  auto* link = static_cast<Link*>(BIO_get_data(bio));
  // With no retry flag set, OpenSSL takes a failure as final and does not report it as a stream
  // that would block.
  BIO_clear_retry_flags(bio);
  if (len <= 0) return 0;
  if (auto ok = link->transport->write_all(std::span(data, static_cast<size_t>(len))); !ok) {
    // OpenSSL only sees the -1, so the transport's own text is parked here for
    // TlsSession::Impl::failure to pick up.
    link->transport_error = ok.error();
    return -1;
  }
  return len;
}

int bio_read(BIO* bio, char* into, int len) {
  auto* link = static_cast<Link*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (len <= 0) return 0;
  auto n = link->transport->read(std::span(into, static_cast<size_t>(len)));
  if (!n) {
    link->transport_error = n.error();
    return -1;
  }
  // May be fewer bytes than asked for; OpenSSL calls again when it needs more.
  return static_cast<int>(*n);
}

// OpenSSL flushes during the handshake and needs a positive answer. There is nothing to push out,
// as bio_write hands its bytes to the transport at once.
long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* bio) {
  // A BIO that is not marked as initialised refuses reads and writes.
  BIO_set_init(bio, 1);
  return 1;
}

int bio_destroy(BIO*) { return 1; }

// One method table for every session of the process, made on first use.
const BIO_METHOD* transport_method() {
  // The language makes this initialisation happen once even when several threads connect at the
  // same time. The table is kept for the life of the process, and a null result is kept too, which
  // connect checks for.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quartzNook transport");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    BIO_meth_set_destroy(m, bio_destroy);
    return m;
  }();
  return method;
}

// In place of the chain check: the leaf goes to the session's judge. OpenSSL checks the handshake
// signatures against this certificate's key all the same.
int judge_certificate(X509_STORE_CTX* store, void*) {
  // The callback receives only the store context, so the way back to the session runs through the
  // SSL stored in it and the Link that connect attached as app data.
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* link = ssl != nullptr ? static_cast<Link*>(SSL_get_app_data(ssl)) : nullptr;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  // Starts out as a refusal, so a missing link, leaf or judge cannot end in acceptance. Only a
  // judge that returns no text clears it.
  std::optional<std::string> refusal = "no certificate judge";
  if (link != nullptr && leaf != nullptr && link->judge != nullptr && *link->judge) {
    const std::string der = der_of<X509, i2d_X509>(leaf);
    refusal = der.empty() ? std::optional<std::string>("the certificate cannot be encoded")
                          : (*link->judge)(std::span(reinterpret_cast<const uint8_t*>(der.data()), der.size()));
  }
  if (!refusal) return 1;
  // Kept for connect, which reports this text in place of OpenSSL's general verification error.
  if (link != nullptr) link->refusal = std::move(refusal);
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

struct TlsClientConfig::Impl {
  SSL_CTX* ctx = nullptr;
  CertificateJudge judge;
  ~Impl() { SSL_CTX_free(ctx); }
};

struct TlsSession::Impl {
  // Shared so that the judge, to which link points, lives at least as long as the session.
  std::shared_ptr<TlsClientConfig> config;
  Link link;
  SSL* ssl = nullptr;
  ~Impl() { SSL_free(ssl); }  // frees the BIO with it

  // The reason a call failed: the stream's own text first, then TLS's.
  std::string failure(int result, std::string_view what) {
    // Asked first, because SSL_get_error looks at the error queue and the branches below empty it.
    const int kind = SSL_get_error(ssl, result);
    if (link.transport_error) {
      ERR_clear_error();
      // Moves the text out and resets the field, so a later failure does not report it again.
      return std::exchange(link.transport_error, std::nullopt).value();
    }
    if (kind == SSL_ERROR_SYSCALL) return openssl_error(std::string(what) + ": the connection broke off");
    return openssl_error(what);
  }
};

std::expected<CertificateAndKey, std::string> make_self_signed_p256_certificate(const SelfSignedRequest& request) {
  ERR_clear_error();
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return std::unexpected(openssl_error("no P-256 key"));
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return std::unexpected(openssl_error("no X.509"));

  // A positive serial of 126 random bits in 16 bytes (the top byte 0x40 to 0x7F, never a sign bit).
  uint8_t serial[16];
  if (auto random = random_bytes(serial); !random) return std::unexpected(random.error());
  // The mask drops the top two bits and the OR sets the second: 0xFF becomes 0x7F and 0x00 becomes
  // 0x40. As the first byte is never zero, the serial keeps its full length.
  serial[0] = static_cast<uint8_t>((serial[0] & 0x3F) | 0x40);
  BignumPtr bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return std::unexpected(openssl_error("no serial number"));
  }

  const auto seconds = [](std::chrono::seconds s) {
    return static_cast<long>(std::min<int64_t>(s.count(), std::numeric_limits<long>::max()));
  };
  // Both bounds are offsets from the current time; the negative one puts the start in the past,
  // which leaves room for a peer whose clock runs behind.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -seconds(request.valid_before)) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), seconds(request.valid_after)) == nullptr) {
    return std::unexpected(openssl_error("no validity period"));
  }
  // This name belongs to the certificate and must not be freed here. The same name is then set as
  // issuer, as a self-signed certificate requires.
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1) {
    return std::unexpected(openssl_error("no name"));
  }

  if (!request.dns_names.empty()) {
    GENERAL_NAMES* names = GENERAL_NAMES_new();
    bool named = names != nullptr;
    for (const std::string& dns : request.dns_names) {
      if (!named) break;
      GENERAL_NAME* entry = GENERAL_NAME_new();
      ASN1_IA5STRING* text = ASN1_IA5STRING_new();
      named =
          entry != nullptr && text != nullptr && ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size())) == 1;
      if (named) {
        // From here the entry owns the text, so if the push fails, freeing the entry releases
        // both. Before this point they are freed separately.
        GENERAL_NAME_set0_value(entry, GEN_DNS, text);
        named = sk_GENERAL_NAME_push(names, entry) > 0;
        if (!named) GENERAL_NAME_free(entry);
      } else {
        ASN1_IA5STRING_free(text);
        GENERAL_NAME_free(entry);
      }
    }
    // The extension gets an encoded copy of the names, so the list is still ours and is freed on
    // success and failure alike.
    named = named && X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1;
    GENERAL_NAMES_free(names);
    if (!named) return std::unexpected(openssl_error("no subject alternative names"));
  }

  // Signing comes last because the signature covers the fields set above; a later change would
  // invalidate it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return std::unexpected(openssl_error("not signed"));
  Pkcs8Ptr pkcs8(EVP_PKEY2PKCS8(key.get()));
  CertificateAndKey out{der_of<X509, i2d_X509>(cert.get()),
                        pkcs8 ? der_of<PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO>(pkcs8.get()) : std::string()};
  if (out.certificate_der.empty() || out.private_key_der.empty()) return std::unexpected(openssl_error("not encoded"));
  return out;
}

TlsClientConfig::TlsClientConfig(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsClientConfig::~TlsClientConfig() = default;

std::expected<std::shared_ptr<TlsClientConfig>, std::string> TlsClientConfig::make(TlsClientOptions options) {
  ERR_clear_error();
  // Impl owns the context from the start, so the error returns below free it.
  auto impl = std::make_unique<Impl>();
  impl->ctx = SSL_CTX_new(TLS_client_method());
  if (impl->ctx == nullptr) return std::unexpected(openssl_error("no TLS context"));
  SSL_CTX* ctx = impl->ctx;
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return std::unexpected(openssl_error("no TLS 1.2"));
  // An empty list leaves OpenSSL's default signature schemes in place.
  if (!options.signature_algorithms.empty() &&
      SSL_CTX_set1_sigalgs_list(ctx, options.signature_algorithms.c_str()) != 1) {
    return std::unexpected(openssl_error("signature schemes refused"));
  }
  // A peer that just closes the connection ends the stream; the HTTP framing tells a cut body.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // For a client this mode makes a refused certificate abort the handshake; without it the
  // handshake would go on in spite of the judge's answer.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, judge_certificate, nullptr);
  impl->judge = std::move(options.judge_server_certificate);
  return std::shared_ptr<TlsClientConfig>(new TlsClientConfig(std::move(impl)));
}

std::expected<void, std::string> TlsClientConfig::use_client_certificate(const CertificateAndKey& identity) {
  ERR_clear_error();
  // The d2i functions advance the pointer they are given, so they get a local one for each input.
  const auto* c = reinterpret_cast<const unsigned char*>(identity.certificate_der.data());
  X509Ptr cert(d2i_X509(nullptr, &c, static_cast<long>(identity.certificate_der.size())));
  const auto* k = reinterpret_cast<const unsigned char*>(identity.private_key_der.data());
  Pkcs8Ptr pkcs8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &k, static_cast<long>(identity.private_key_der.size())));
  KeyPtr key(pkcs8 ? EVP_PKCS82PKEY(pkcs8.get()) : nullptr);
  if (!cert || !key) return std::unexpected(openssl_error("the certificate or its key cannot be read"));
  // The context takes its own references, so the local owners may release theirs on return. The
  // last check makes sure that the key belongs to the certificate. Sessions copy these settings
  // when they are created, so this must be called before connect to have an effect on that
  // session.
  if (SSL_CTX_use_certificate(impl_->ctx, cert.get()) != 1 || SSL_CTX_use_PrivateKey(impl_->ctx, key.get()) != 1 ||
      SSL_CTX_check_private_key(impl_->ctx) != 1) {
    return std::unexpected(openssl_error("the client certificate was refused"));
  }
  return {};
}

TlsSession::TlsSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsSession::~TlsSession() = default;

std::expected<std::unique_ptr<TlsSession>, std::string> TlsSession::connect(std::shared_ptr<TlsClientConfig> config,
                                                                            TlsTransport& transport) {
  ERR_clear_error();
  const BIO_METHOD* method = transport_method();
  if (config == nullptr || method == nullptr) return std::unexpected("TLS is not set up");
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  impl->link.transport = &transport;
  // Points into the config that impl now holds, which is why the config is stored first.
  impl->link.judge = &impl->config->impl_->judge;
  impl->ssl = SSL_new(impl->config->impl_->ctx);
  if (impl->ssl == nullptr) return std::unexpected(openssl_error("no TLS session"));
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return std::unexpected(openssl_error("no TLS stream"));
  // The Link lives inside the heap-allocated Impl, so its address stays valid when the unique_ptr
  // is moved into the session.
  BIO_set_data(bio, &impl->link);
  // One BIO serves both directions, and the SSL takes over its single reference; it must not be
  // freed here.
  SSL_set_bio(impl->ssl, bio, bio);
  // Must be set before SSL_connect, because judge_certificate looks it up during the handshake.
  SSL_set_app_data(impl->ssl, &impl->link);
  const int r = SSL_connect(impl->ssl);
  if (r != 1) {
    // The judge's reason goes first, since OpenSSL would only say that verification failed.
    if (impl->link.refusal) {
      ERR_clear_error();
      return std::unexpected("TLS handshake failed: " + *impl->link.refusal);
    }
    return std::unexpected("TLS handshake failed: " + impl->failure(r, "refused"));
  }
  return std::unique_ptr<TlsSession>(new TlsSession(std::move(impl)));
}

std::expected<size_t, std::string> TlsSession::read(std::span<char> into) {
  // Zero is also the result for the end of the stream, so a caller that reads until zero must pass
  // a buffer with room in it.
  if (into.empty()) return 0;
  // An old error left in this thread's queue could make SSL_get_error misjudge the result of the
  // call that follows.
  ERR_clear_error();
  size_t n = 0;
  const int r = SSL_read_ex(impl_->ssl, into.data(), into.size(), &n);
  if (r == 1) return n;
  // The peer has closed its side of the TLS stream in an orderly way, which is an end and not an
  // error.
  if (SSL_get_error(impl_->ssl, r) == SSL_ERROR_ZERO_RETURN) {
    ERR_clear_error();
    return 0;
  }
  return std::unexpected(impl_->failure(r, "TLS read failed"));
}

std::expected<void, std::string> TlsSession::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    ERR_clear_error();
    size_t n = 0;
    const int r = SSL_write_ex(impl_->ssl, bytes.data(), bytes.size(), &n);
    if (r != 1) return std::unexpected(impl_->failure(r, "TLS write failed"));
    // Drops what was accepted and goes on with the rest. On an error, earlier parts may already
    // have been sent, so the caller cannot simply repeat the whole write.
    bytes = bytes.subspan(n);
  }
  return {};
}

void TlsSession::close() {
  // Sends the closing alert through the transport, which must still exist, and does not wait for
  // the peer's reply. The result is dropped because the peer may already be gone.
  if (impl_->ssl != nullptr) (void)SSL_shutdown(impl_->ssl);
  ERR_clear_error();
}

}  // namespace qn::crypto
