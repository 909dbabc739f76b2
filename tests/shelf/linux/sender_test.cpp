// The sender: its pure rules as tables, then whole sends to receivers of the test's own on
// 127.0.0.1, plain and over TLS with an RSA-2048 certificate like LocalSend's, with every status
// text and the retry rule; the pin; and a click on a device starting (or not starting) a send.
#include "shelf/sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/json/value.h"
#include "peak_resident.h"
#include "platform/fake/fake_known_folders.h"
#include "send_target.h"
#include "shelf/lan_pin.h"
#include "shelf/lan_shelf.h"
#include "support/temp_dir.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;
using test::SendTarget;
using test::TargetReply;
using test::TargetRequest;

TEST(IsLanAddress, PrivateLoopbackAndLinkLocalOnly) {
  // The false rows sit just outside the accepted ranges: 172.15 and 172.32 on either side of
  // 172.16 to 172.31, 169.253 below 169.254, and fec0 just past the fe80::/10 block. An
  // IPv4-mapped address is refused even when the address inside it is private, and so is text that
  // is not a bare address, such as a host name or an address with a port.
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.1", true},
      {"127.0.0.1", true},
      {"169.254.10.10", true},
      {"172.16.0.1", true},
      {"172.31.255.254", true},
      {"192.168.1.5", true},
      {"::1", true},
      {"fe80::1", true},
      {"fd00::1", true},
      {"fc00::7", true},
      {"8.8.8.8", false},
      {"172.32.0.1", false},
      {"172.15.0.1", false},
      {"169.253.1.1", false},
      {"192.169.0.1", false},
      {"::ffff:192.168.1.5", false},
      {"2001:db8::1", false},
      {"fec0::1", false},
      {"::", false},
      {"", false},
      {"localhost", false},
      {"192.168.1.5:53317", false},
      {"1.2.3", false},
  };
  for (const auto& [ip, lan] : cases) EXPECT_EQ(is_lan_address(ip), lan) << ip;
}

TEST(MimeTypeFor, TheTableByExtensionAndEverythingElseAsOctets) {
  // The extension is compared without regard to case and is what follows the last dot of the last
  // path part. So "dir.jpg/file" has none, "photo.jpg." has an empty one, and a leading dot as in
  // ".profile" does not start one. The last row shows that bytes which are not valid UTF-8 are
  // tolerated.
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "image/jpeg"},
      {"A.JPEG", "image/jpeg"},
      {"a.png", "image/png"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"clip.Mp4", "video/mp4"},
      {"song.mp3", "audio/mpeg"},
      {"doc.pdf", "application/pdf"},
      {"app.apk", "application/vnd.android.package-archive"},
      {"x.zip", "application/zip"},
      {"x.rar", "application/vnd.rar"},
      {"x.7z", "application/x-7z-compressed"},
      {"notes.txt", "text/plain"},
      {"README.md", "text/plain"},
      {"archive.tar.gz", "application/octet-stream"},
      {".profile", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"dir.jpg/file", "application/octet-stream"},
      {"photo.jpg.", "application/octet-stream"},
      {"caf\xe9.t\xe9xt", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(mime_type_for(name), type) << name;
}

TEST(PercentEncode, UnreservedBytesStayEveryOtherIsEncodedInUpperCase) {
  EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(percent_encode("a b+c/d"), "a%20b%2Bc%2Fd");
  // Encoding goes byte by byte, so one two-byte UTF-8 character becomes two escapes.
  EXPECT_EQ(percent_encode("\xc3\xa9"), "%C3%A9");
  // The explicit length keeps the NUL in the string; a plain literal would end at it.
  EXPECT_EQ(percent_encode(std::string("\0\xff", 2)), "%00%FF");
  EXPECT_EQ(percent_encode(""), "");
}

TEST(OutboundPrepareResp, ObjectOrPairAndNothingElse) {
  using R = OutboundPrepareResp;
  // Besides the object, a pair of exactly two elements is accepted, in the order session then
  // files. Unknown keys are skipped whatever they hold. A repeated file id keeps its last token,
  // but a repeated sessionId spoils the whole reply, as do a missing key, a wrong type and text
  // after the end.
  const std::pair<const char*, std::optional<R>> cases[] = {
      {R"({"sessionId":"S","files":{"f0":"T0","f1":"T1"}})", R{"S", {{"f0", "T0"}, {"f1", "T1"}}}},
      {R"( {"files":{},"x":[1,{"y":null}],"sessionId":"S"} )", R{"S", {}}},
      {R"({"sessionId":"S","files":{"f0":"old","f0":"new"}})", R{"S", {{"f0", "new"}}}},
      {R"(["S",{"f0":"T"}])", R{"S", {{"f0", "T"}}}},
      {R"(["S"])", std::nullopt},
      {R"(["S",{},1])", std::nullopt},
      {R"({"sessionId":"S"})", std::nullopt},
      {R"({"files":{}})", std::nullopt},
      {R"({"sessionId":"S","sessionId":"S","files":{}})", std::nullopt},
      {R"({"sessionId":1,"files":{}})", std::nullopt},
      {R"({"sessionId":"S","files":{"f0":5}})", std::nullopt},
      {R"({"sessionId":"S","files":null})", std::nullopt},
      {R"({"sessionId":"S","files":{}} x)", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_outbound_prepare_resp(text), want) << text;
}

// A device's longest reply, 10 MiB of file ids, costs the sender little more than its bytes: only the
// offered ids keep their tokens, the others are counted, and the answer is what it always was.
TEST(OutboundPrepareResp, ALongReplyIsReadWithoutBuildingIt) {
  std::string reply = R"({"sessionId":"S","files":{"f0":"t0",)";
  // An entry is far shorter than the 32 bytes held back, so the closing piece still fits and the
  // reply ends below the limit.
  for (int i = 0; reply.size() + 32 < MAX_PREPARE_REPLY; ++i) reply += fmt::format(R"("x{}":"t",)", i);
  reply += R"("x0":"again"}})";
  // Each entry has one colon and the values have none, so colons count entries. The four taken off
  // are sessionId, files, f0 and the second x0, which must not be counted as another file.
  const size_t others =
      static_cast<size_t>(std::count(reply.begin(), reply.end(), ':')) - 4;  // less the keys, f0 and the repeated x0
  const std::set<std::string> offered{"f0", "f1"};
  // The parse runs inside the measured function, and its result is checked there too, so a wrong
  // answer shows as an empty rise rather than as a memory figure.
  const auto rise = test::peak_rise_mib([&] {
    auto r = parse_outbound_prepare_resp(reply, &offered);
    return r && r->files == std::map<std::string, std::string>{{"f0", "t0"}} && r->unoffered == others;
  });
  ASSERT_TRUE(rise) << "the tokens and the count as ever";
  EXPECT_LT(*rise, 40) << "MiB above the start";
  // With the final brace cut off the reply is refused, although the offered token was readable
  // long before the end.
  EXPECT_FALSE(parse_outbound_prepare_resp(reply.substr(0, reply.size() - 1), &offered));
}

TEST(PrepareUploadBody, CompactInfoThenTheFilesByIdInBatchOrder) {
  DeviceInfo info = own_device_info("Desk \"1\"", "abc", 53318, std::nullopt);
  info.version = "2.1";
  // The second file was staged with size 0 but prepared with 7, and the body must carry 7: the
  // size comes from the prepared file, not from the staged entry.
  const std::vector<PreparedFile> files = {{"f0", {"/x/a.jpg", "a.jpg", 3}, 3, "image/jpeg"},
                                           {"f1", {"/x/B/c", "B/c", 0}, 7, "application/octet-stream"}};
  EXPECT_EQ(prepare_upload_body(info, files),
            R"({"info":{"alias":"Desk \"1\"","version":"2.1","deviceModel":"Windows Notch","deviceType":"desktop",)"
            R"("fingerprint":"abc","port":53318,"protocol":"http","download":false},"files":{)"
            R"("f0":{"id":"f0","fileName":"a.jpg","size":3,"fileType":"image/jpeg"},)"
            R"("f1":{"id":"f1","fileName":"B/c","size":7,"fileType":"application/octet-stream"}}})");
}

TEST(LanSelfSignedVerifier, OnlyAFullHexFingerprintPinsAndOnlyItsCertificatePasses) {
  const std::string der = "certificate bytes";
  const std::string hash = crypto::sha256_hex(der);
  std::string upper = hash;
  // The cast to unsigned char is needed because toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };

  const auto pinned = LanSelfSignedVerifier::for_fingerprint(upper);
  EXPECT_EQ(pinned.expected_sha256, hash) << "kept in lower case";
  // An empty optional means the certificate is accepted; a refusal returns its text.
  EXPECT_EQ(pinned.verify_peer_certificate(bytes(der)), std::nullopt);
  EXPECT_EQ(pinned.verify_peer_certificate(bytes("another certificate")), std::string(FINGERPRINT_MISMATCH));
  EXPECT_EQ(pinned.description(), "LanSelfSignedVerifier { expected_sha256: Some(\"" + hash + "\") }");

  // In turn: 63 digits, 65 digits, 64 characters with one that is not hex, an identifier of
  // another shape, and nothing. None of them yields a pin, and a verifier without a pin refuses
  // even the certificate whose hash was nearly given.
  for (const std::string& announced :
       {hash.substr(1), hash + "0", "g" + hash.substr(1), std::string("qn0123"), std::string()}) {
    const auto none = LanSelfSignedVerifier::for_fingerprint(announced);
    EXPECT_FALSE(none.expected_sha256) << announced;
    EXPECT_EQ(none.verify_peer_certificate(bytes(der)), std::string(FINGERPRINT_MISMATCH)) << announced;
  }
  EXPECT_EQ(LanSelfSignedVerifier{}.description(), "LanSelfSignedVerifier { expected_sha256: None }");
}

// The system's sockets, with the connections counted and some refused as the test says.
class ScriptedNetwork final : public platform::Network {
 public:
  std::shared_ptr<platform::Network> real = platform::make_network();
  std::atomic<int> connects{0};
  std::function<bool(int)> refuse;  // by the connection's number, from 1
  bool forbidden = false;           // any connection fails the test

  platform::NetResult<std::unique_ptr<platform::TcpListener>> listen_tcp(const std::string& ip, uint16_t port,
                                                                         int backlog) override {
    return real->listen_tcp(ip, port, backlog);
  }
  platform::NetResult<std::unique_ptr<platform::TcpStream>> connect_tcp(const platform::SocketAddress& to,
                                                                        std::chrono::milliseconds timeout) override {
    if (forbidden) ADD_FAILURE() << "connected to " << to.ip << ":" << to.port;
    // Counted before the refusal is decided, so connects includes refused attempts, while a
    // target's own count sees only those that reached it.
    const int n = ++connects;
    if (refuse && refuse(n)) {
      // Fails as a closed port would, without touching the real network.
      return std::unexpected(
          platform::NetError{platform::NetErrorKind::Other, std::make_error_code(std::errc::connection_refused)});
    }
    return real->connect_tcp(to, timeout);
  }
  platform::NetResult<std::unique_ptr<platform::UdpSocket>> open_multicast(const std::string& group,
                                                                           uint16_t port) override {
    return real->open_multicast(group, port);
  }
  platform::NetResult<std::unique_ptr<platform::Wakeup>> make_wakeup() override { return real->make_wakeup(); }
};

// A port nothing listens on.
uint16_t closed_port() {
  // Binding to port 0 lets the kernel pick a free port. The socket never listens and is closed
  // again, so a later connection to that port is refused at once instead of timing out.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Returns a copy of the first member with this key, or nothing when the key is absent, which lets
// a test assert that a field was left out.
std::optional<json::Value> member(const json::Value& v, std::string_view key) {
  for (const json::Member& m : v.members) {
    if (m.key == key) return m.value;
  }
  return std::nullopt;
}

class SenderTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = dir.path() / name;
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is returned and staged.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // Takes the same route as a real drop, so a folder in the list is walked and its files get names
  // that begin with the folder's.
  OutgoingBatch batch_of(std::initializer_list<fs::path> paths) {
    return outgoing_batch(collect_dropped_files(std::vector<fs::path>(paths)));
  }
  // The default fingerprint is not 64 hex digits and so pins nothing; a test that needs HTTPS to
  // succeed passes the target's own.
  LanPeer peer(uint16_t port, std::string protocol = "http", std::string fingerprint = "peer-fp") {
    LanPeer p;
    p.alias = "Pixel 7";
    p.fingerprint = std::move(fingerprint);
    p.protocol = std::move(protocol);
    p.ip = "127.0.0.1";
    p.port = port;
    return p;
  }
  SendEnv env() {
    // Pauses are noted instead of slept, so a test can check the retry delay without waiting for
    // it.
    return {network, clock, [this](std::chrono::milliseconds d) { pauses.push_back(d); }, {}, make_certificate};
  }
  // A send as a click starts it: staged, "Menunggu ...", then the whole send on this thread.
  void send(const LanPeer& p, const OutgoingBatch& batch) {
    // The peer is stored under its fingerprint, which is the key claim_send is given below.
    state->write([&](ShelfState& s) {
      s.peers[p.fingerprint] = p;
      s.outgoing = batch;
    });
    auto job = state->write([&](ShelfState& s) { return claim_send(s, p.fingerprint); });
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    ASSERT_TRUE(job);
    send_files(job->peer, job->batch, own_device_info("Desk", "qnown", 53318, std::nullopt), state, env());
  }
  std::optional<std::string> status() { return state->read().status; }
  void expect_failed(const std::string& text) {
    const ShelfState s = state->read();
    EXPECT_EQ(s.status, text);
    // This equality relies on the test clock standing still between the failure and the check.
    EXPECT_EQ(s.status_at, clock->now());
    EXPECT_EQ(s.notice, std::optional<ShelfNotice>(ShelfErrorNotice{text}));
    EXPECT_FALSE(s.sending);
    EXPECT_TRUE(s.outgoing) << "the batch stays for another device";
  }
  // A finished send reports through the notice alone: the status line, the progress and the staged
  // batch are all gone.
  void expect_sent(uint64_t count) {
    const ShelfState s = state->read();
    EXPECT_EQ(s.notice, std::optional<ShelfNotice>(ShelfSentNotice{"Pixel 7", count}));
    EXPECT_FALSE(s.sending);
    EXPECT_FALSE(s.outgoing);
    EXPECT_FALSE(s.status);
  }
  // The progress line at each upload, as the target saw it come.
  void watch_progress(SendTarget& target) {
    // The script runs on the target's thread while the sender waits for the reply, so it reads the
    // line set for this very upload. The mutex guards lines, and the state is read before it is
    // taken so that the two locks are not nested.
    target.on_upload([this](const TargetRequest&) {
      const ShelfState s = state->read();
      std::lock_guard lock(mutex);
      lines.push_back(s.sending ? s.sending->line : "(none)");
      return TargetReply{};
    });
  }

  ::qn::test::TempDir dir;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();
  SharedState state = make_shared_record<ShelfState>();
  // Left empty, the sender uses its own way of making a certificate; a test sets it to imitate a
  // failure.
  std::function<std::optional<crypto::CertificateAndKey>()> make_certificate;
  std::vector<std::chrono::milliseconds> pauses;
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST_F(SenderTest, APlainSendOffersTheBatchThenUploadsEachFileWithItsToken) {
  SendTarget target(SendTarget::Kind::Plain);
  watch_progress(target);
  file("Album/a b.jpg", "first file");
  // The dropped folder comes first, so its file is f0 and notes.txt is f1. The space in the name
  // must survive into the offer.
  const OutgoingBatch batch = batch_of({dir.path() / "Album", file("notes.txt", "")});
  send(peer(target.port()), batch);
  expect_sent(2);

  const auto requests = target.requests();
  // One offer and two uploads, each on a connection of its own.
  ASSERT_EQ(requests.size(), 3u);
  const TargetRequest& offer = requests[0];
  EXPECT_EQ(offer.path, "/api/localsend/v2/prepare-upload");
  EXPECT_EQ(offer.headers.at("content-type"), "application/json");
  auto doc = json::parse(offer.body);
  ASSERT_TRUE(doc) << offer.body;
  const auto info = member(*doc, "info");
  ASSERT_TRUE(info);
  EXPECT_EQ(member(*info, "version")->text, "2.1");
  EXPECT_EQ(member(*info, "protocol")->text, "http");
  EXPECT_EQ(member(*info, "alias")->text, "Desk");
  EXPECT_EQ(member(*info, "port")->magnitude, 53318u);
  EXPECT_EQ(member(*info, "fingerprint")->text.size(), 64u) << "our client certificate's hash, not qnown";
  EXPECT_FALSE(member(*info, "announce"));
  const auto files = member(*doc, "files");
  ASSERT_TRUE(files);
  EXPECT_EQ(member(*member(*files, "f0"), "fileName")->text, "Album/a b.jpg");
  EXPECT_EQ(member(*member(*files, "f0"), "fileType")->text, "image/jpeg");
  EXPECT_EQ(member(*member(*files, "f1"), "size")->magnitude, 0u);

  const auto uploads = target.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].query, (Query{{"sessionId", "session-1"}, {"fileId", "f0"}, {"token", "tok-f0"}}));
  EXPECT_EQ(uploads[0].body, "first file");
  // The upload is sent as plain octets although the offer named this file image/jpeg. Its length
  // of 10 is that of "first file".
  EXPECT_EQ(uploads[0].headers.at("content-type"), "application/octet-stream");
  EXPECT_EQ(uploads[0].headers.at("content-length"), "10");
  EXPECT_EQ(uploads[0].headers.at("connection"), "close");
  EXPECT_EQ(uploads[1].body, "") << "an empty file counts as uploaded";
  EXPECT_EQ(lines, (std::vector<std::string>{"Mengirim 1/2 ke Pixel 7...", "Mengirim 2/2 ke Pixel 7..."}));
  EXPECT_TRUE(pauses.empty());
}

TEST_F(SenderTest, APinnedHttpsSendShowsOurCertificateWhoseHashTheOfferCarries) {
  SendTarget target(SendTarget::Kind::Tls);
  std::string upper = target.fingerprint();
  // The target's fingerprint is given in capitals to show that the pin matches whatever the case
  // of the announcement.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  send(peer(target.port(), "https", upper), batch_of({file("a.pdf", "%PDF-1.7 ...")}));
  expect_sent(1);
  const auto requests = target.requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_FALSE(requests[0].client_certificate_der.empty()) << "mutual TLS";
  auto doc = json::parse(requests[0].body);
  ASSERT_TRUE(doc);
  const auto info = member(*doc, "info");
  // The device can tie the offer to the connection, because the fingerprint in the body is the
  // hash of the certificate presented in the handshake.
  EXPECT_EQ(member(*info, "fingerprint")->text, crypto::sha256_hex(requests[0].client_certificate_der));
  EXPECT_EQ(member(*info, "protocol")->text, "https");
  // Compared in order, so a change in the order of the client's list fails here as well as a
  // missing entry.
  EXPECT_EQ(requests[0].offered_schemes,
            (std::vector<uint16_t>{0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0804, 0x0805, 0x0806, 0x0807}));
  EXPECT_EQ(requests[1].body, "%PDF-1.7 ...");
  EXPECT_EQ(requests[1].client_certificate_der, requests[0].client_certificate_der) << "one certificate per send";
}

TEST_F(SenderTest, AWrongPinReachesNoRequestAndNeverFallsBackToPlainHttp) {
  SendTarget target(SendTarget::Kind::Tls);
  // It has the shape of a real fingerprint, so a pin is set; it simply belongs to no certificate
  // the target has.
  const std::string wrong(64, 'a');
  send(peer(target.port(), "https", wrong), batch_of({file("a.jpg", "x")}));
  EXPECT_EQ(network->connects.load(), 1) << "no second attempt";
  // The target accepted the TCP connection, but with the handshake refused no request was read
  // from it.
  EXPECT_EQ(target.connections(), 1);
  EXPECT_TRUE(target.requests().empty());
  const std::string text = status().value_or("");
  EXPECT_EQ(text.rfind("Gagal (https): ", 0), 0u) << text;
  EXPECT_NE(text.find(FINGERPRINT_MISMATCH), std::string::npos) << text;
  // The exact text depends on the TLS layer, so it is matched by its parts above and then passed
  // back in to check the remaining state.
  expect_failed(text);
}

TEST_F(SenderTest, WithoutAPinAnHttpsDeviceIsRefusedToo) {
  SendTarget target(SendTarget::Kind::Tls);
  // The protocol in capitals is still read as HTTPS. The fingerprint is not 64 hex digits, so
  // there is nothing to pin and the device is refused.
  send(peer(target.port(), "HTTPS", "qn0123456789abcdef01234567"), batch_of({file("a.jpg", "x")}));
  EXPECT_TRUE(target.requests().empty());
  EXPECT_EQ(status().value_or("").rfind("Gagal (https): ", 0), 0u);
}

TEST_F(SenderTest, AnHttpDeviceThatRefusesIsTriedOnceOverHttpsAndTheFirstFailureIsShown) {
  const uint16_t port = closed_port();
  // Both attempts meet a closed port, so the message must name http, the scheme tried first, and
  // not the fallback.
  send(peer(port, "HTTP"), batch_of({file("a.jpg", "x")}));
  EXPECT_EQ(network->connects.load(), 2);
  expect_failed("Gagal (http): connecting to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused");
}

TEST_F(SenderTest, AnHttpAnnouncementOfATlsOnlyDeviceIsReachedOverPinnedHttps) {
  SendTarget target(SendTarget::Kind::Tls);
  // The plain attempt reaches a TLS server and gets no HTTP answer, which permits the second
  // attempt. The real fingerprint is needed because that attempt is pinned too.
  send(peer(target.port(), "http", target.fingerprint()), batch_of({file("a.jpg", "photo")}));
  expect_sent(1);
  ASSERT_EQ(target.uploads().size(), 1u);
  EXPECT_EQ(target.uploads()[0].body, "photo");
  // Once the offer has succeeded over HTTPS the upload goes there directly; trying plain HTTP
  // again would make this four.
  EXPECT_EQ(target.connections(), 3) << "the plain attempt, the offer, the upload";
}

TEST_F(SenderTest, EachOfferStatusHasItsText) {
  struct Case {
    TargetReply reply;
    std::string text;
  };
  // The last three rows fix the order of the checks: a reply that is not UTF-8 or is one byte over
  // the limit is an invalid answer, while blanks of exactly the limit are read in full and then
  // fail as a session.
  const Case cases[] = {
      {{401, "{}"}, "Pixel 7 butuh PIN"},
      {{403, "{}"}, "Ditolak oleh Pixel 7"},
      {{404, "{}"}, "Gagal HTTP 404 dari Pixel 7"},
      {{409, "{}"}, "Gagal HTTP 409 dari Pixel 7"},
      {{500, "{}"}, "Gagal HTTP 500 dari Pixel 7"},
      {{200, "not json"}, "Format sesi ditolak"},
      {{200, R"({"sessionId":"S"})"}, "Format sesi ditolak"},
      {{200, ""}, "Format sesi ditolak"},
      {{200, "{\"sessionId\":\"\xff\",\"files\":{}}"}, "Respons perangkat tidak valid"},
      {{200, std::string(MAX_PREPARE_REPLY + 1, ' ')}, "Respons perangkat tidak valid"},
      {{200, std::string(MAX_PREPARE_REPLY, ' ')}, "Format sesi ditolak"},
  };
  const OutgoingBatch batch = batch_of({file("a.jpg", "x")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " for " + std::to_string(c.reply.status));
    // A failed send leaves its status, notice and batch behind, so each case gets a fresh state
    // and a fresh count.
    state = make_shared_record<ShelfState>();
    network->connects = 0;
    SendTarget target(SendTarget::Kind::Plain);
    target.on_prepare([&](const TargetRequest&) { return c.reply; });
    send(peer(target.port()), batch);
    expect_failed(c.text);
    EXPECT_EQ(network->connects.load(), 1) << "an answer is never asked again";
    EXPECT_TRUE(target.uploads().empty());
  }
}

TEST_F(SenderTest, NoContentCountsAsSentWithoutUploads) {
  SendTarget target(SendTarget::Kind::Plain);
  target.on_prepare([](const TargetRequest&) { return TargetReply{204, ""}; });
  send(peer(target.port()), batch_of({file("a", "1"), file("b", "2"), file("c", "3")}));
  // No reply body names the accepted files, so the count is that of the whole batch.
  expect_sent(3);
  EXPECT_TRUE(target.uploads().empty());
}

TEST_F(SenderTest, ADeviceTakingNoFileReportsOneAndTakingTwoOfThreeGetsThoseTwo) {
  {
    SendTarget target(SendTarget::Kind::Plain);
    target.on_prepare([](const TargetRequest&) { return TargetReply{200, R"({"sessionId":"S","files":{}})"}; });
    send(peer(target.port()), batch_of({file("a", "1"), file("b", "2")}));
    // An empty token map still ends as a success, with a count of one although nothing was
    // uploaded.
    expect_sent(1);
    EXPECT_TRUE(target.uploads().empty());
  }
  state = make_shared_record<ShelfState>();
  SendTarget target(SendTarget::Kind::Plain);
  // Tokens come for f0 and f2 only. The second file is passed over, and the progress counts the
  // accepted files, so "three" goes out as 2/2 and not as 3/3.
  target.on_prepare([](const TargetRequest&) {
    return TargetReply{200, R"({"sessionId":"S+/","files":{"f0":"a+b","f2":"c/d"}})"};
  });
  watch_progress(target);
  send(peer(target.port()), batch_of({file("x/1", "one"), file("x/2", "two"), file("x/3", "three")}));
  expect_sent(2);
  const auto uploads = target.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].body, "one");
  EXPECT_EQ(uploads[1].body, "three");
  EXPECT_EQ(uploads[1].query.at("token"), "c/d");
  EXPECT_EQ(lines, (std::vector<std::string>{"Mengirim 1/2 ke Pixel 7...", "Mengirim 2/2 ke Pixel 7..."}));
}

TEST_F(SenderTest, TheQueryValuesTravelPercentEncoded) {
  // The receiver's own query reader decodes "+" as a space, so the raw query is what tells.
  SendTarget target(SendTarget::Kind::Plain);
  target.on_prepare([](const TargetRequest&) {
    // The session id holds a space and the token a plus and a slash, characters that would change
    // meaning in a query if sent as they are.
    return TargetReply{200, R"({"sessionId":"a b","files":{"f0":"x+y/z"}})"};
  });
  send(peer(target.port()), batch_of({file("a", "1")}));
  ASSERT_EQ(target.uploads().size(), 1u);
  EXPECT_EQ(target.uploads()[0].raw_query, "sessionId=a%20b&fileId=f0&token=x%2By%2Fz");
}

TEST_F(SenderTest, AFileGoneOrGrownSinceStagingEndsTheSend) {
  {
    SendTarget target(SendTarget::Kind::Plain);
    const fs::path gone = file("gone.jpg", "abc");
    const OutgoingBatch batch = batch_of({gone});
    // The file is removed while the sender waits for this reply, so it was there when staged and
    // is gone when the upload opens it.
    target.on_prepare([&](const TargetRequest&) {
      fs::remove(gone);
      return TargetReply{200, R"({"sessionId":"S","files":{"f0":"t"}})"};
    });
    send(peer(target.port()), batch);
    expect_failed("File tidak bisa dibaca");
  }
  state = make_shared_record<ShelfState>();
  SendTarget target(SendTarget::Kind::Plain);
  const fs::path grows = file("grows.jpg", "abc");
  // The file grows from 3 bytes to 7 after its size was offered. No upload request may reach the
  // target, since the device was told to expect 3.
  target.on_prepare([&](const TargetRequest&) {
    std::ofstream(grows, std::ios::app) << "more";
    return TargetReply{200, R"({"sessionId":"S","files":{"f0":"t"}})"};
  });
  send(peer(target.port()), batch_of({grows}));
  expect_failed("Ukuran file berubah/tidak lengkap saat dikirim ke Pixel 7");
  EXPECT_TRUE(target.uploads().empty());
}

TEST_F(SenderTest, AnUploadErrorStatusFailsTheSendAndLaterFilesStay) {
  SendTarget target(SendTarget::Kind::Plain);
  target.on_upload([](const TargetRequest&) { return TargetReply{500, "{}"}; });
  send(peer(target.port()), batch_of({file("a", "1"), file("b", "2")}));
  expect_failed("Upload gagal ke Pixel 7");
  // The first answer ends the send, so the second file is never tried.
  EXPECT_EQ(target.uploads().size(), 1u);
  EXPECT_TRUE(pauses.empty()) << "an answered upload is not tried again";
}

TEST_F(SenderTest, AnUploadRefusedBeforeItsFirstByteIsTriedOnceMoreAfter160Milliseconds) {
  {
    SendTarget target(SendTarget::Kind::Plain);
    // Connections are counted from 1: the offer is 1, the refused upload 2 and the retry 3, which
    // passes.
    network->refuse = [](int n) { return n == 2; };  // the offer goes through, the upload's first connection not
    send(peer(target.port()), batch_of({file("a", "payload")}));
    expect_sent(1);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{UPLOAD_RETRY_PAUSE}));
    ASSERT_EQ(target.uploads().size(), 1u);
    EXPECT_EQ(target.uploads()[0].body, "payload");
  }
  state = make_shared_record<ShelfState>();
  pauses.clear();
  // The refusal goes by connection number, so the count must start again or the new target's offer
  // would be refused too.
  network->connects = 0;
  SendTarget target(SendTarget::Kind::Plain);
  network->refuse = [](int n) { return n >= 2; };
  send(peer(target.port()), batch_of({file("a", "payload")}));
  expect_failed("Upload gagal ke Pixel 7");
  EXPECT_EQ(pauses.size(), 1u);
  // The offer, the upload and its single retry. A second retry would make four connections and two
  // pauses.
  EXPECT_EQ(network->connects.load(), 3);
}

TEST_F(SenderTest, APeerOutsideTheLanIsRefusedWithoutAnyConnection) {
  // Marks the test failed from within connect_tcp, so even an attempt whose result the sender
  // ignores is noticed.
  network->forbidden = true;
  for (const char* ip : {"8.8.8.8", "::ffff:192.168.1.5", "172.32.0.1"}) {
    state = make_shared_record<ShelfState>();
    LanPeer p = peer(53317);
    p.ip = ip;
    send(p, batch_of({file("a", "1")}));
    expect_failed("Alamat peer di luar jaringan lokal (ditolak)");
  }
  EXPECT_EQ(network->connects.load(), 0);
}

TEST_F(SenderTest, WithoutAClientCertificateTheSendGoesOnUnderOurOwnFingerprint) {
  // Making the certificate fails. The target asks for one but does not insist, so the handshake
  // succeeds and the offer falls back to the fingerprint passed to own_device_info.
  make_certificate = [] { return std::optional<crypto::CertificateAndKey>(); };
  SendTarget target(SendTarget::Kind::Tls);
  send(peer(target.port(), "https", target.fingerprint()), batch_of({file("a", "1")}));
  expect_sent(1);
  const auto requests = target.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests[0].client_certificate_der.empty());
  auto doc = json::parse(requests[0].body);
  ASSERT_TRUE(doc);
  EXPECT_EQ(member(*member(*doc, "info"), "fingerprint")->text, "qnown");
}

TEST_F(SenderTest, ACertificateThatCannotBeAttachedIsLeftOutButItsHashStaysInTheOffer) {
  // A certificate is returned, but its bytes cannot be parsed. The hash is taken over the raw
  // bytes before that matters, so the offer carries it even though the handshake presents nothing.
  make_certificate = [] { return std::optional<crypto::CertificateAndKey>({"not a certificate", "nor a key"}); };
  SendTarget target(SendTarget::Kind::Tls);
  send(peer(target.port(), "https", target.fingerprint()), batch_of({file("a", "1")}));
  expect_sent(1);
  const auto requests = target.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests[0].client_certificate_der.empty());
  auto doc = json::parse(requests[0].body);
  EXPECT_EQ(member(*member(*doc, "info"), "fingerprint")->text,
            crypto::sha256_hex(std::string_view("not a certificate")));
}

TEST(LanHttpClient, ABodySourceThatEndsEarlyIsToldApart) {
  SendTarget target(SendTarget::Kind::Plain);
  LanHttpClient client(platform::make_network(), nullptr);
  LanRequest r;
  r.host = "127.0.0.1";
  r.port = target.port();
  r.target = "/api/localsend/v2/upload";
  r.content_length = 10;
  int calls = 0;
  // Gives one byte of the ten promised and then reports the end. The client must mark this as a
  // short body, which lets the sender tell a changed file from a network failure.
  r.source = [&](std::span<char> into) -> std::expected<size_t, std::string> {
    if (calls++ > 0) return 0;
    into[0] = 'x';
    return 1;
  };
  auto reply = client.post(r);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().body_short);
  // The client was built with a null second argument, so an HTTPS request fails with a text of its
  // own.
  r.https = true;
  auto no_tls = client.post(r);
  ASSERT_FALSE(no_tls);
  EXPECT_EQ(no_tls.error().text, "TLS is not set up");
}

TEST(HostAndPort, IPv6InBrackets) {
  EXPECT_EQ(host_and_port("192.168.1.5", 53317), "192.168.1.5:53317");
  // Without brackets the port could not be told from the last group of the address.
  EXPECT_EQ(host_and_port("fe80::1", 53317), "[fe80::1]:53317");
}

// A click on a device, through the shelf's own handle.
class SendClick : public ::testing::Test {
 protected:
  SendClick() {
    folders->docs = dir.path();
    ShelfDeps deps;
    deps.clock = clock;
    deps.folders = folders;
    // Keeps the thread's body instead of running it, so a test can look at the state between the
    // click and the send. The name is noted before the refusal, so names lists attempts and not
    // only threads that started.
    deps.start_thread = [this](std::string name, std::function<void()> body) -> std::expected<void, std::string> {
      names.push_back(std::move(name));
      if (refuse_thread) return std::unexpected("Resource temporarily unavailable");
      bodies.push_back(std::move(body));
      return {};
    };
    app::AppConfig config;
    config.localsend_alias = "Desk";
    shelf = start_shelf(config, std::move(deps));
    std::ofstream(dir.path() / "a.jpg") << "x";
  }
  void stage_and_meet() {
    shelf->shelf_stage_files(std::vector{dir.path() / "a.jpg"});
    shelf->state()->write([](ShelfState& s) {
      LanPeer p;
      p.fingerprint = "fp";
      p.alias = "Pixel 7";
      // An address outside the LAN, so running the captured body ends at the address check and
      // opens no connection.
      p.ip = "8.8.8.8";
      s.peers["fp"] = p;
      // An earlier failure is planted so that tests can tell a click that clears the status from
      // one that leaves it alone.
      s.status = "an old failure";
    });
  }

  ::qn::test::TempDir dir;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<platform::FakeKnownFolders> folders = std::make_shared<platform::FakeKnownFolders>();
  std::vector<std::string> names;
  std::vector<std::function<void()>> bodies;
  bool refuse_thread = false;
  // Declared last and so destroyed first, while the lists and fakes its callbacks use still exist.
  std::unique_ptr<LanShelf> shelf;
};

TEST_F(SendClick, AClickStartsOneSendThreadAndShowsItWaiting) {
  shelf->shelf_send_to_device("fp");
  EXPECT_TRUE(names.empty()) << "no peers yet";
  stage_and_meet();
  // Files are staged by now, but an unknown fingerprint still starts nothing.
  shelf->shelf_send_to_device("nobody");
  EXPECT_TRUE(names.empty());
  const uint64_t v = shelf->version();
  shelf->shelf_send_to_device("fp");
  EXPECT_EQ(names, (std::vector<std::string>{"quartzNook localsend-send"}));
  ShelfSnapshot snap = shelf->shelf_snapshot();
  EXPECT_EQ(snap.sending, (Sending{"Pixel 7", "Menunggu Pixel 7...", 0, 1}));
  EXPECT_FALSE(snap.status);
  // Showing the waiting line and clearing the old status count as one change, so a reader never
  // sees one without the other.
  EXPECT_EQ(snap.version, v + 1);
  shelf->shelf_send_to_device("fp");
  EXPECT_EQ(names.size(), 1u) << "one send at a time";

  // The thread's body is the whole send: this peer is outside the LAN.
  ASSERT_EQ(bodies.size(), 1u);
  // Run here on the test's own thread, so the outcome is settled when the call returns.
  bodies[0]();
  snap = shelf->shelf_snapshot();
  EXPECT_FALSE(snap.sending);
  EXPECT_EQ(snap.status, "Alamat peer di luar jaringan lokal (ditolak)");
  EXPECT_TRUE(snap.outgoing);
}

TEST_F(SendClick, NothingStagedStartsNothing) {
  stage_and_meet();
  // Drops the staged files but keeps the peer, so the missing batch is the only reason for the
  // refusal.
  shelf->shelf_clear_prompt();
  shelf->shelf_send_to_device("fp");
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(shelf->state()->read().status, "an old failure") << "a refused click changes nothing";
}

TEST_F(SendClick, AThreadThatCannotStartLeavesAFailureNotAWaitingLine) {
  // The send is claimed before the thread is asked for, so a refusal has to undo the claim;
  // otherwise the waiting line would stay and block later clicks.
  refuse_thread = true;
  stage_and_meet();
  shelf->shelf_send_to_device("fp");
  const ShelfSnapshot snap = shelf->shelf_snapshot();
  EXPECT_FALSE(snap.sending);
  EXPECT_EQ(snap.status, "Gagal: Resource temporarily unavailable");
  EXPECT_EQ(shelf->shelf_take_notice(),
            std::optional<ShelfNotice>(ShelfErrorNotice{"Gagal: Resource temporarily unavailable"}));
  // The batch is kept, so the user can click again without dropping the files anew.
  EXPECT_TRUE(snap.outgoing);
}

}  // namespace
}  // namespace qn::shelf
