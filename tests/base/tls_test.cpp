// TLS clients over a socket pair against the test tree's OpenSSL server, and the self-signed
// certificate the shelf presents.
#include "base/tls.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <future>
#include <thread>

#include "base/crypto.h"
#include "support/tls_test_server.h"

namespace qn::crypto {
namespace {

// Carries the client's TLS bytes over one end of the socket pair. It owns the descriptor:
// destroying the transport closes the socket, and that is what releases a server still waiting on
// the other end.
class FdTransport final : public TlsTransport {
 public:
  explicit FdTransport(int fd) : fd_(fd) {}
  ~FdTransport() override { ::close(fd_); }
  std::expected<size_t, std::string> read(std::span<char> into) override {
    // Fails before touching the socket while writes go on working, so the only thing wrong with
    // the stream is the read, and its text can be recognised in the handshake error.
    if (fail_reads) return std::unexpected("the test's stream broke");
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n < 0) return std::unexpected("read failed");
    // A 0 from read() is the end of the stream and is passed on as a success of zero bytes, not as
    // an error.
    return static_cast<size_t>(n);
  }
  std::expected<void, std::string> write_all(std::span<const char> bytes) override {
    // send() may take only part of the bytes, so the span is cut from the front by what was sent
    // until nothing is left. An empty span succeeds without a call.
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a send to a closed peer fail with an error; otherwise SIGPIPE would end
      // the whole test process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return std::unexpected("write failed");
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
  }
  bool fail_reads = false;

 private:
  int fd_;
};

// Gives null for bytes that do not parse; the caller frees the result with X509_free. d2i_X509
// moves the pointer it is given, hence the local p.
X509* parse_certificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// Collects the DNS entries of the subject alternative names in certificate order. Without that
// extension names is null: the loop does not run, the free accepts null, and the list is empty.
std::vector<std::string> dns_names(X509* cert) {
  std::vector<std::string> out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_DNS) {
      // ASN.1 strings carry their own length and need not end in a NUL, so the copy goes by
      // length.
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName)),
                       static_cast<size_t>(ASN1_STRING_length(n->d.dNSName)));
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

// Seconds from now to an ASN.1 time (negative: in the past).
int64_t seconds_from_now(const ASN1_TIME* t) {
  // A null start means the current time. Days and seconds share a sign, so they simply add up: a
  // day and a half ago is -1 and -43200, giving -129600.
  int days = 0, secs = 0;
  ASN1_TIME_diff(&days, &secs, nullptr, t);
  return int64_t{days} * 86400 + secs;
}

TEST(SelfSignedCertificate, AnX509v3OnAP256KeyWithTheNamesAndAValidityAroundNow) {
  auto made = make_self_signed_p256_certificate({"Cubby", {"Cubby", "localhost"}});
  ASSERT_TRUE(made) << made.error();
  X509* cert = parse_certificate(made->certificate_der);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(X509_get_version(cert), X509_VERSION_3);
  EXPECT_EQ(dns_names(cert), (std::vector<std::string>{"Cubby", "localhost"}));
  EXPECT_EQ(X509_get_signature_nid(cert), NID_ecdsa_with_SHA256);
  EVP_PKEY* key = X509_get0_pubkey(cert);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
  char group[32] = {};
  size_t group_len = 0;
  EXPECT_EQ(EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &group_len), 1);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_verify(cert, key), 1) << "signed by its own key";
  // The start lies one day in the past; the 120 seconds of slack cover the time between making the
  // certificate and checking it.
  EXPECT_NEAR(static_cast<double>(seconds_from_now(X509_get0_notBefore(cert))), -86400, 120);
  EXPECT_GE(seconds_from_now(X509_get0_notAfter(cert)), 365 * 86400);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  // The length leaves out DER's sign padding, so 16 also means that the serial's first byte is not
  // zero. A negative number would show in the type, checked next.
  EXPECT_EQ(ASN1_STRING_length(serial), 16);
  EXPECT_NE(ASN1_STRING_type(serial), V_ASN1_NEG_INTEGER);

  auto again = make_self_signed_p256_certificate({"Cubby", {"Cubby", "localhost"}});
  ASSERT_TRUE(again);
  X509* other = parse_certificate(again->certificate_der);
  // serial points into cert, so cert may be freed only after this comparison.
  EXPECT_NE(ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(other)), 0) << "random serials";
  EXPECT_NE(made->private_key_der, again->private_key_der);
  X509_free(other);
  X509_free(cert);
}

// A client and the test server on the two ends of a socket pair, the server on its own thread.
class TlsPair : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_fd = fds[0];
    server_fd = fds[1];
    // One RSA key for every test: making one takes a good part of a second.
    static const std::unique_ptr<test::TlsTestServerContext> shared = test::TlsTestServerContext::rsa_2048();
    // Borrowed from the static above, which lives until the process ends; a test may point it at
    // its own context before calling serve().
    server = shared.get();
    ASSERT_NE(server, nullptr);
  }
  // The server's side: the handshake, then it echoes one message in capitals.
  std::future<std::unique_ptr<test::TlsServerConnection>> serve() {
    // The handshake needs both ends to move at once, so the server runs on its own thread. The
    // connection is returned so that it stays open until the test drops it; a failed handshake
    // returns null.
    return std::async(std::launch::async, [this] {
      auto conn = server->accept(server_fd);
      if (conn) {
        char buf[64];
        const long n = conn->read(buf);
        // A failed read gives a negative count, which is clamped to 0 and so becomes an empty
        // string, not a huge size.
        std::string text(buf, static_cast<size_t>(std::max(n, 0L)));
        // toupper is undefined for negative values, so each char goes through unsigned char first.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        (void)conn->write(text);
      }
      return conn;
    });
  }
  // Builds a client config from a judge and an optional scheme list. A failure is recorded and
  // null returned, so the test goes on with a null config.
  std::shared_ptr<TlsClientConfig> config(CertificateJudge judge, std::string schemes = {}) {
    auto made = TlsClientConfig::make({std::move(judge), std::move(schemes)});
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  int client_fd = -1, server_fd = -1;
  test::TlsTestServerContext* server = nullptr;
};

TEST_F(TlsPair, TheJudgeSeesTheServersCertificateAndItsYesCarriesData) {
  std::string seen;
  // The judge answers with nullopt to accept the certificate, or with a text that refuses it and
  // says why.
  auto cfg = config([&](std::span<const uint8_t> der) -> std::optional<std::string> {
    seen.assign(reinterpret_cast<const char*>(der.data()), der.size());
    return std::nullopt;
  });
  auto identity = make_self_signed_p256_certificate({"Cubby", {"Cubby", "localhost"}});
  ASSERT_TRUE(identity);
  ASSERT_TRUE(cfg->use_client_certificate(*identity));
  auto served = serve();
  // Declared after served on purpose worth keeping: locals die in reverse order, so an early
  // return closes the socket first, and the future's destructor, which waits for the server
  // thread, can then finish.
  FdTransport transport(client_fd);
  auto session = TlsSession::connect(cfg, transport);
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(seen, server->certificate_der());
  ASSERT_TRUE((*session)->write_all(std::string_view("halo")));
  char buf[16];
  auto n = (*session)->read(buf);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(std::string(buf, *n), "HALO");
  auto conn = served.get();
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->client_certificate_der, identity->certificate_der) << "the server was shown our certificate";
  conn.reset();  // the server closes
  auto end = (*session)->read(buf);
  ASSERT_TRUE(end) << end.error();
  // The server's close reads as zero bytes, not as an error.
  EXPECT_EQ(*end, 0u);
}

TEST_F(TlsPair, TheSignatureSchemesAreOfferedInTheGivenOrder) {
  auto cfg = config([](std::span<const uint8_t>) { return std::optional<std::string>(); },
                    "RSA+SHA256:ECDSA+SHA256:rsa_pss_rsae_sha256:ed25519");
  auto served = serve();
  FdTransport transport(client_fd);
  auto session = TlsSession::connect(cfg, transport);
  ASSERT_TRUE(session) << session.error();
  // The server's thread reads one message before it returns the connection. Without this byte
  // served.get() would wait, as the client's socket is still open.
  ASSERT_TRUE((*session)->write_all(std::string_view("x")));
  auto conn = served.get();
  ASSERT_NE(conn, nullptr);
  // One code for each name in the list, in the same order: 0x0401 for RSA+SHA256, 0x0403 for
  // ECDSA+SHA256, 0x0804 for rsa_pss_rsae_sha256 and 0x0807 for ed25519.
  EXPECT_EQ(conn->offered_signature_schemes, (std::vector<uint16_t>{0x0401, 0x0403, 0x0804, 0x0807}));
  EXPECT_TRUE(conn->client_certificate_der.empty());
}

TEST_F(TlsPair, ARefusalEndsTheHandshakeWithTheJudgesText) {
  auto cfg = config([](std::span<const uint8_t>) { return std::optional<std::string>("not the pinned one"); });
  auto served = serve();
  FdTransport transport(client_fd);
  auto session = TlsSession::connect(cfg, transport);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "TLS handshake failed: not the pinned one");
  EXPECT_EQ(served.get(), nullptr);
}

TEST_F(TlsPair, WithoutAJudgeEveryCertificateIsRefused) {
  // The empty braces make an empty judge. The config itself is still made; the refusal comes only
  // at the handshake.
  auto cfg = config({});
  auto served = serve();
  FdTransport transport(client_fd);
  EXPECT_FALSE(TlsSession::connect(cfg, transport));
  EXPECT_EQ(served.get(), nullptr);
}

TEST_F(TlsPair, AStreamThatBreaksIsReportedInItsOwnWords) {
  auto cfg = config([](std::span<const uint8_t>) { return std::optional<std::string>(); });
  auto served = serve();
  // Held by pointer so that the test can destroy it, and thereby close the socket, before it waits
  // for the server.
  auto transport = std::make_unique<FdTransport>(client_fd);
  transport->fail_reads = true;
  auto session = TlsSession::connect(cfg, *transport);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "TLS handshake failed: the test's stream broke");
  transport.reset();  // the server's handshake ends with the closed socket
  EXPECT_EQ(served.get(), nullptr);
}

TEST_F(TlsPair, AnExpiredCertificateTheJudgeTakesIsTaken) {
  // Validity, names and issuers are the judge's to look at; a pinned LAN device's expired
  // certificate still identifies it.
  const auto expired = test::TlsTestServerContext::rsa_2048(-30, -1);
  ASSERT_NE(expired, nullptr);
  // expired is declared before served, so it outlives the server thread that uses it.
  server = expired.get();
  auto cfg = config([](std::span<const uint8_t>) { return std::optional<std::string>(); });
  auto served = serve();
  FdTransport transport(client_fd);
  auto session = TlsSession::connect(cfg, transport);
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE((*session)->write_all(std::string_view("ok")));
  EXPECT_NE(served.get(), nullptr);
}

TEST(TlsClientConfig, UnknownSchemesAndUnreadableCertificatesAreRefused) {
  // One unknown name spoils the whole list, even after a valid one.
  EXPECT_FALSE(TlsClientConfig::make({{}, "RSA+SHA256:NOPE+SHA1"}));
  auto cfg = TlsClientConfig::make({});
  ASSERT_TRUE(cfg);
  EXPECT_FALSE((*cfg)->use_client_certificate({"not der", "not a key"}));
}

TEST(Sha256Hex, SixtyFourLowercaseDigits) {
  // Every byte takes two digits with its leading zero kept, as the 01 after 8f in the digest of
  // "abc" shows.
  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace qn::crypto
