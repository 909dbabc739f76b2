/*
 * Runs the update check and the installer download through to their visible results. The check
 * fetches a manifest envelope, verifies its signature over the decoded payload, validates the
 * release inside and leaves a status text and perhaps a pending release in the shared state. The
 * download takes such a release, fetches the file into the temp folder, compares its digest and
 * hands it to the launcher. All collaborators come in through UpdaterSetup, so a test changes a
 * field of it before the call and reads the state, the server's request log or the launcher's
 * calls afterwards.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "app/manifest.h"
#include "app/updater.h"
#include "base/base64.h"
#include "base/channel.h"
#include "base/crypto.h"
#include "base/thread.h"
#include "platform/fake/fake_known_folders.h"
#include "platform/fake/fake_launcher.h"
#include "support/ed25519_signer.h"
#include "support/fake_http_client.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace qn::app {
namespace {

using test::Reply;

std::string b64(const std::vector<uint8_t>& v) { return base64_encode(v); }

// The arguments go in unescaped, so they must hold no quotes or backslashes. The doubled braces
// are fmt's way to write single ones.
std::string release_json(std::string_view version, std::string_view url, std::string_view sha) {
  return fmt::format(R"({{"version":"{}","download_url":"{}","sha256":"{}","changelog":"Perbaikan kecil"}})", version,
                     url, sha);
}

std::string envelope_json(std::string_view payload_b64, std::string_view sig_b64) {
  return fmt::format(R"({{"payload":"{}","sig":"{}"}})", payload_b64, sig_b64);
}

// Has the required form of 64 hex digits. It serves the check tests, where no installer is hashed,
// so it need not match any file.
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A loopback update service, a runtime key pair, a scratch temp folder and a recording launcher. Threads
// run inline, so every operation has finished when it returns.
class Updater : public ::testing::Test {
 public:
  void SetUp() override {
    folders.tmp = tmp.path();
    setup.update_origin = server.origin();
    setup.download_origin = server.origin();
    setup.update_plain_http = true;
    setup.download_plain_http = true;
    setup.public_key = b64(signer.public_key());
    setup.make_client = [](const http::ClientOptions& o) { return http::make_curl_client(o); };
    // The return value says whether the thread started; false takes the path tested in
    // ThreadThatCannotStartClearsTheBusyFlag.
    setup.start_thread = [](std::function<void()> body) {
      body();
      return true;
    };
    // These are pointers into the fixture, so a copied setup still works on the same folders,
    // launcher and state.
    setup.folders = &folders;
    setup.launcher = &launcher;
    setup.state = &state;
  }

  // The check compares this address with the release's version and the download origin, down to
  // the letter case of the file name.
  std::string url_for(std::string_view version) const {
    return server.origin() + "/downloads/quartzNook-Setup-v" + std::string(version) + ".exe";
  }

  // The signature covers the JSON text itself, not its base64 form, so verification has to work on
  // the decoded bytes.
  std::string signed_envelope(const std::string& payload) const {
    return envelope_json(base64_encode(payload), b64(signer.sign(payload)));
  }

  // Calling it again replaces the earlier reply, which lets one server go through a whole table of
  // cases.
  void serve_manifest(std::string body) { server.on("/api/update/latest", Reply::text(200, std::move(body), "application/json")); }

  // The folder belongs to this test alone, so whatever is listed here was left by the updater.
  std::vector<std::filesystem::path> temp_files() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) out.push_back(e.path());
    return out;
  }

  test::HttpTestServer server;
  test::Ed25519Signer signer;
  test::TempDir tmp;
  platform::FakeKnownFolders folders;
  platform::FakeLauncher launcher;
  UpdateStateCell state;
  UpdaterSetup setup;
};

// One scripted answer of the service with the outcome it must lead to. The status is compared
// whole unless status_is_prefix is set, and pending says whether a release must be left for the
// download.
struct EnvelopeCase {
  const char* name;
  std::function<void(Updater&)> arrange;  // scripts the service
  std::string status;
  bool pending;
  bool status_is_prefix = false;  // JSON reader texts: the position follows
};

// The versions turn on 0.6.1, the one the check compares with. 0.6.2 is newer, 0.5.9 is older and
// 0.6.1-beta.1 ranks below 0.6.1. Build metadata counts here, although semantic versioning leaves
// it out of precedence, so 0.6.1+2 is an update.
TEST_F(Updater, EnvelopeTable) {
  // The version in the release and the one in the file name are separate, so that a case can make
  // them disagree. The inner lambda captures by value because it runs after these parameters are
  // gone.
  auto serve_release = [](std::string version, std::string url_version, std::string sha = std::string(kDigest)) {
    return [=](Updater& t) { t.serve_manifest(t.signed_envelope(release_json(version, t.url_for(url_version), sha))); };
  };
  // The body is made only when the case runs, since it needs the running server's origin and the
  // fixture's key.
  auto serve_raw = [](std::function<std::string(Updater&)> body) {
    return [=](Updater& t) { t.serve_manifest(body(t)); };
  };
  const EnvelopeCase cases[] = {
      {"newer release", serve_release("0.6.2", "0.6.2"), "Versi 0.6.2 tersedia.", true},
      {"build metadata breaks the tie", serve_release("0.6.1+2", "0.6.1+2"), "Versi 0.6.1+2 tersedia.", true},
      {"upper-case digest", serve_release("0.7.0", "0.7.0", "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"),
       "Versi 0.7.0 tersedia.", true},
      {"same version", serve_release("0.6.1", "0.6.1"), "Belum ada pembaruan.", false},
      {"older version", serve_release("0.5.9", "0.5.9"), "Belum ada pembaruan.", false},
      {"pre-release of the same version", serve_release("0.6.1-beta.1", "0.6.1-beta.1"), "Belum ada pembaruan.", false},
      {"leading v", serve_release("v0.6.2", "v0.6.2"),
       "expected a digit for the major number at offset 0, found 'v'", false},
      {"another host",
       [](Updater& t) {
         // The signature is good, so only the comparison with the download origin can refuse this
         // release.
         t.serve_manifest(t.signed_envelope(release_json(
             "0.6.2", "https://evil.example/downloads/quartzNook-Setup-v0.6.2.exe", std::string(kDigest))));
       },
       "Manifest rilis tidak valid.", false},
      {"letter case of the file name",
       [](Updater& t) {
         t.serve_manifest(t.signed_envelope(release_json(
             "0.6.2", t.server.origin() + "/downloads/quartznook-setup-v0.6.2.exe", std::string(kDigest))));
       },
       "Manifest rilis tidak valid.", false},
      {"another version in the file name", serve_release("0.6.2", "0.6.3"), "Manifest rilis tidak valid.", false},
      {"63-digit digest", serve_release("0.6.2", "0.6.2", std::string(kDigest.substr(1))), "Manifest rilis tidak valid.", false},
      {"non-hex digest", serve_release("0.6.2", "0.6.2", "g" + std::string(kDigest.substr(1))), "Manifest rilis tidak valid.", false},
      {"tampered payload",
       serve_raw([](Updater& t) {
         // Both texts are well-formed releases, but the signature belongs to the one for 0.6.2
         // while the one for 0.6.3 is sent.
         std::string signed_text = release_json("0.6.2", t.url_for("0.6.2"), std::string(kDigest));
         std::string sent = release_json("0.6.3", t.url_for("0.6.3"), std::string(kDigest));
         return envelope_json(base64_encode(sent), b64(t.signer.sign(signed_text)));
       }),
       "Tanda tangan tidak valid.", false},
      {"signed with another key",
       serve_raw([](Updater& t) {
         test::Ed25519Signer other;
         std::string payload = release_json("0.6.2", t.url_for("0.6.2"), std::string(kDigest));
         return envelope_json(base64_encode(payload), b64(other.sign(payload)));
       }),
       "Tanda tangan tidak valid.", false},
      {"short signature",
       serve_raw([](Updater& t) {
         std::string payload = release_json("0.6.2", t.url_for("0.6.2"), std::string(kDigest));
         auto sig = t.signer.sign(payload);
         // An Ed25519 signature has 64 bytes. The remaining 63 still encode as valid base64, so
         // the answer must be the signature message and not a decoding error.
         sig.pop_back();
         return envelope_json(base64_encode(payload), b64(sig));
       }),
       "Tanda tangan tidak valid.", false},
      {"payload with a bad symbol", serve_raw([](Updater&) { return envelope_json("eyJ2*", "AAAA"); }),
       "Invalid symbol 42, offset 4.", false},
      {"payload with a lone symbol", serve_raw([](Updater&) { return envelope_json("eyJ2Z", "AAAA"); }),
       "Invalid input length: 5", false},
      {"payload without padding", serve_raw([](Updater&) { return envelope_json("eyJ", "AAAA"); }), "Invalid padding", false},
      {"signature with a bad last symbol",
       serve_raw([](Updater& t) {
         std::string payload = release_json("0.6.2", t.url_for("0.6.2"), std::string(kDigest));
         // Two symbols carry 12 bits for one byte, and the 4 left over must be zero. B stands for
         // 1, so its low bits are not; the message gives its character code, 66, and its offset,
         // 1.
         return envelope_json(base64_encode(payload), "AB==");
       }),
       "Invalid last symbol 66, offset 1.", false},
      {"not found", [](Updater& t) { t.server.on("/api/update/latest", Reply{.status = 404}); }, "Belum ada pembaruan.", false},
      {"server error", [](Updater& t) { t.server.on("/api/update/latest", Reply::text(500, "oops")); },
       "Server pembaruan belum tersedia.", false},
      {"envelope and release as arrays",
       serve_raw([](Updater& t) {
         // Without names the fields go by position: version, address, digest and changelog here,
         // payload and signature in the envelope.
         std::string payload = fmt::format(R"(["0.6.2","{}","{}","x"])", t.url_for("0.6.2"), kDigest);
         return fmt::format(R"(["{}","{}"])", base64_encode(payload), b64(t.signer.sign(payload)));
       }),
       "Versi 0.6.2 tersedia.", true},
      {"unknown members are skipped",
       serve_raw([](Updater& t) {
         // The spaces around the object are part of the signed text, so they must survive until
         // the signature has been checked. The unknown member holds a nested array, which the
         // reader has to skip as a whole.
         std::string payload = fmt::format(R"( {{"channel":["stable",1],"version":"0.6.2","download_url":"{}","sha256":"{}","changelog":"Perbaikan kecil"}} )",
                                           t.url_for("0.6.2"), kDigest);
         return fmt::format(R"({{"kid":{{"n":null}},"payload":"{}","sig":"{}"}})", base64_encode(payload), b64(t.signer.sign(payload)));
       }),
       "Versi 0.6.2 tersedia.", true},
      {"repeated envelope field",
       serve_raw([](Updater& t) {
         std::string payload = release_json("0.6.2", t.url_for("0.6.2"), kDigest);
         auto sig = b64(t.signer.sign(payload));
         // Both copies of the signature are the same and valid, so the repetition alone causes the
         // failure.
         return fmt::format(R"({{"payload":"{}","sig":"{}","sig":"{}"}})", base64_encode(payload), sig, sig);
       }),
       "duplicate field `sig` at line 1 column ", false, true},
      {"release without changelog",
       serve_raw([](Updater& t) {
         // The signature is good and the other fields are valid; a missing changelog is enough to
         // refuse the release.
         std::string payload = fmt::format(R"({{"version":"0.6.2","download_url":"{}","sha256":"{}"}})", t.url_for("0.6.2"), kDigest);
         return t.signed_envelope(payload);
       }),
       "missing field `changelog` at line 1 column ", false, true},
      {"text after the envelope",
       serve_raw([](Updater& t) { return t.signed_envelope(release_json("0.6.2", t.url_for("0.6.2"), kDigest)) + " x"; }),
       "syntax error", false, true},
      {"forbidden", [](Updater& t) { t.server.on("/api/update/latest", Reply::text(403, "")); },
       "Server pembaruan belum tersedia.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's log grows over the whole table, so each case is measured by the one request it
    // adds.
    size_t before = server.request_count();
    c.arrange(*this);
    // Old values are planted to show that each check replaces the status and drops an earlier
    // release. Without that, 9.9.9 would still be pending after a case that finds nothing.
    state.state = UpdateState{.status = "stale", .pending = Release{.version = "9.9.9"}};
    start_update_check(setup);
    UpdateState s = state.snapshot();
    if (c.status_is_prefix) {
      EXPECT_TRUE(s.status.starts_with(c.status)) << s.status;
    } else {
      EXPECT_EQ(s.status, c.status);
    }
    EXPECT_FALSE(s.checking);
    EXPECT_EQ(s.pending.has_value(), c.pending);
    if (c.pending && s.pending) {
      // Six characters stand before the version and ten after it. "Versi 0.6.2 tersedia." has 21,
      // so the call is substr(6, 5), which gives 0.6.2.
      EXPECT_EQ(s.pending->version, c.status.substr(6, c.status.size() - 16));
    }
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().target, "/api/update/latest");
  }
}


TEST_F(Updater, EmptySettingsFailClosed) {
  // A valid, newer release is on offer, so each failure below comes from the changed setting
  // alone.
  serve_manifest(signed_envelope(release_json("0.6.2", url_for("0.6.2"), kDigest)));
  // No update service or no download site in this build: nobody is asked.
  for (auto blank : {&UpdaterSetup::update_origin, &UpdaterSetup::download_origin}) {
    // A fresh copy each round keeps the changes from adding up; the member pointer selects the one
    // field to change.
    UpdaterSetup s = setup;
    s.*blank = "";
    EXPECT_EQ(std::get<std::string>(check_for_update(s)), "Server pembaruan belum tersedia.");
  }
  EXPECT_EQ(server.request_count(), 0u);
  // No key: nothing verifies.
  UpdaterSetup s = setup;
  s.public_key = "";
  EXPECT_EQ(std::get<std::string>(check_for_update(s)), "Tanda tangan tidak valid.");
}

TEST_F(Updater, UnreachableServiceIsUnavailable) {
  std::string origin;
  {
    // The server goes away at the end of the block, which leaves an origin that was real but no
    // longer has a listener.
    test::HttpTestServer gone;
    origin = gone.origin();
  }
  setup.update_origin = origin;
  EXPECT_EQ(std::get<std::string>(check_for_update(setup)), "Server pembaruan belum tersedia.");
}

TEST_F(Updater, RedirectsOfTheCheckAreFollowed) {
  server.on("/api/update/latest", Reply::redirect(302, "/mirror/latest"));
  // The signature covers the payload and not the address it came from, so the same envelope is
  // accepted from another path.
  server.on("/mirror/latest", Reply::text(200, signed_envelope(release_json("0.6.2", url_for("0.6.2"), kDigest))));
  auto outcome = check_for_update(setup);
  ASSERT_TRUE(std::holds_alternative<Release>(outcome));
  EXPECT_EQ(std::get<Release>(outcome).version, "0.6.2");
}

// Up to five redirects are followed; a sixth is a failure of the service like any other.
TEST_F(Updater, TheCheckFollowsFiveRedirectsButNotASixth) {
  for (int hops : {5, 6}) {
    SCOPED_TRACE(hops);
    // For 5 hops, the first address leads to /hops5/1 and the pages 1 to 4 each lead to the next.
    // That makes five redirects before /hops5/5 serves the envelope. The prefix keeps the replies
    // of the two rounds apart.
    const std::string prefix = "/hops" + std::to_string(hops) + "/";
    server.on("/api/update/latest", Reply::redirect(302, prefix + "1"));
    for (int i = 1; i < hops; ++i) server.on(prefix + std::to_string(i), Reply::redirect(302, prefix + std::to_string(i + 1)));
    server.on(prefix + std::to_string(hops),
              Reply::text(200, signed_envelope(release_json("0.6.2", url_for("0.6.2"), kDigest))));
    auto outcome = check_for_update(setup);
    if (hops == 5) {
      ASSERT_TRUE(std::holds_alternative<Release>(outcome));
      EXPECT_EQ(std::get<Release>(outcome).version, "0.6.2");
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
      EXPECT_EQ(std::get<std::string>(outcome), "Server pembaruan belum tersedia.");
    }
  }
}

// The check's client: 12 s for the whole request, five redirects, and https only unless the
// service address is a user's own http:// one.
TEST_F(Updater, TheCheckAsksWithTwelveSecondsFiveRedirectsAndHttpsOnly) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    // The options are copied out here because the check owns the client and may destroy it before
    // it returns.
    std::vector<http::ClientOptions> seen;
    setup.update_plain_http = plain;
    setup.update_origin = plain ? "http://updates.invalid" : "https://updates.invalid";
    setup.make_client = [&](const http::ClientOptions& o) -> std::unique_ptr<http::HttpClient> {
      seen.push_back(o);
      auto fake = std::make_unique<test::FakeHttpClient>();
      // A 404 means that there is no release, so the check ends as NoUpdate without needing a
      // signed body.
      fake->push({.status = 404});
      return fake;
    };
    EXPECT_TRUE(std::holds_alternative<NoUpdate>(check_for_update(setup)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].timeout, std::chrono::seconds(12));
    EXPECT_EQ(seen[0].max_redirects, 5);
    EXPECT_EQ(seen[0].allow_plain_http, plain);
  }
}

TEST_F(Updater, BodyPastTheLimitFailsAsCutJson) {
  std::string payload = release_json("0.6.2", url_for("0.6.2"), kDigest);
  std::string padded = signed_envelope(payload);
  // The spaces go in just before the closing brace, so the full 40,000 bytes would still be valid
  // JSON and the cut alone breaks it.
  padded.insert(padded.size() - 1, std::string(40'000 - padded.size(), ' '));
  ASSERT_EQ(padded.size(), 40'000u);
  serve_manifest(padded);
  auto outcome = check_for_update(setup);
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
  // The reader saw the first 32,768 bytes only: an object that never closes.
  EXPECT_EQ(std::get<std::string>(outcome), parse_envelope(std::string_view(padded).substr(0, 32'768)).error());
  EXPECT_NE(std::get<std::string>(outcome).find(" at line 1 column "), std::string::npos);
}

TEST_F(Updater, SecondCheckWhileBusyDoesNothing) {
  std::vector<std::function<void()>> started;
  // Keeps the body instead of running it, which holds the check between its start and its end.
  setup.start_thread = [&](std::function<void()> body) {
    started.push_back(std::move(body));
    return true;
  };
  serve_manifest(signed_envelope(release_json("0.6.2", url_for("0.6.2"), kDigest)));
  start_update_check(setup);
  EXPECT_TRUE(state.snapshot().checking);
  EXPECT_EQ(state.snapshot().status, "Memeriksa versi…");
  start_update_check(setup);
  // The running check keeps the updater busy for downloads too; besides, no release is pending
  // yet.
  EXPECT_FALSE(start_installer_download(setup));
  ASSERT_EQ(started.size(), 1u);
  // Runs the held body by hand. Only now is the service asked, once, although the check was
  // requested twice.
  started[0]();
  EXPECT_FALSE(state.snapshot().checking);
  EXPECT_EQ(state.snapshot().status, "Versi 0.6.2 tersedia.");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(Updater, ThreadThatCannotStartClearsTheBusyFlag) {
  // The busy flag goes up before the thread is asked for, so a failed start has to take it down
  // again or no later check could run.
  setup.start_thread = [](std::function<void()>) { return false; };
  start_update_check(setup);
  EXPECT_FALSE(state.snapshot().checking);
  EXPECT_EQ(state.snapshot().status, "Pemeriksaan pembaruan tidak dapat dimulai.");
  // Planted by hand, so that the download has a release to work on and fails only at starting its
  // thread.
  state.state.pending = Release{.version = "0.6.2", .download_url = url_for("0.6.2"), .sha256 = std::string(kDigest)};
  EXPECT_FALSE(start_installer_download(setup));
  UpdateState s = state.snapshot();
  EXPECT_FALSE(s.checking);
  EXPECT_EQ(s.status, "Unduhan installer tidak dapat dimulai.");
  // The release stays, so the user can try again without another check.
  EXPECT_TRUE(s.pending.has_value());
  EXPECT_EQ(server.request_count(), 0u);
}

// --- the installer download ---

class Download : public Updater {
 protected:
  // Serves the body under the version's address and returns a release whose digest matches it. A
  // test then spoils one side, either by changing the release or by registering another reply for
  // the same path.
  Release release_for(const std::string& body, std::string version = "0.6.2") {
    server.on("/downloads/quartzNook-Setup-v" + version + ".exe", Reply{.body = body, .chunk_size = 1 << 20});
    return Release{.version = version,
                   .download_url = url_for(version),
                   .sha256 = crypto::to_hex(crypto::sha256(body)),
                   .changelog = ""};
  }

  // download_installer() is called directly here, so the busy flag is raised by hand. The download
  // must lower it on success and on failure alike.
  std::string run(const Release& r) {
    state.state.checking = true;
    download_installer(r, setup);
    UpdateState s = state.snapshot();
    EXPECT_FALSE(s.checking);
    return s.status;
  }
};

TEST_F(Download, ExactlyTheLimitIsAcceptedVerifiedKeptAndStarted) {
  std::string body(INSTALLER_LIMIT, '\0');
  // Writes the block number into the first byte of each 4096-byte block, so offset 8192 gets 2.
  // The number wraps after 256 blocks. Blocks that went missing or changed places would mostly
  // alter the digest.
  for (size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>(i >> 12);
  Release r = release_for(body);
  EXPECT_EQ(run(r), "Installer telah dibuka.");
  ASSERT_EQ(launcher.calls.size(), 1u);
  const auto& call = launcher.calls[0];
  EXPECT_EQ(call.args, (std::vector<std::string>{"/SILENT", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"}));
  EXPECT_EQ(call.program.parent_path(), tmp.path());
  EXPECT_TRUE(std::regex_match(call.program.filename().string(), std::regex("quartzNook-[A-Za-z0-9]{6}\\.exe")));
  // The installer is the only file left, with no partial copy beside it. It has to stay, since the
  // launcher was given nothing but its path.
  ASSERT_EQ(temp_files(), std::vector<std::filesystem::path>{call.program});
  EXPECT_EQ(std::filesystem::file_size(call.program), INSTALLER_LIMIT);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/downloads/quartzNook-Setup-v0.6.2.exe");
}

TEST_F(Download, OneByteOverTheLimitIsRefusedAndLeavesNoFile) {
  // The digest matches these bytes, so the size alone can refuse them.
  Release r = release_for(std::string(INSTALLER_LIMIT + 1, 'x'));
  EXPECT_EQ(run(r), "Installer melebihi batas ukuran.");
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(Download, DigestMismatchLeavesNoFile) {
  Release r = release_for("MZ installer bytes");
  // Swaps the first digit for another valid one. The digest keeps its form, and only the
  // comparison with the downloaded bytes can fail.
  r.sha256[0] = r.sha256[0] == '0' ? '1' : '0';
  EXPECT_EQ(run(r), "Verifikasi installer gagal.");
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(Download, UpperCaseDigestMatches) {
  Release r = release_for("MZ installer bytes");
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : r.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(run(r), "Installer telah dibuka.");
}

TEST_F(Download, RedirectIsNotFollowedAndErrorStatusFails) {
  Release r = release_for("MZ");
  server.on("/downloads/quartzNook-Setup-v0.6.2.exe", Reply::redirect(302, "/elsewhere.exe"));
  // The target serves the very bytes the digest asks for, so a followed redirect would end in
  // success and a second request.
  server.on("/elsewhere.exe", Reply{.body = "MZ"});
  EXPECT_EQ(run(r), "Unduhan tidak tersedia.");
  EXPECT_EQ(server.request_count(), 1u);
  server.on("/downloads/quartzNook-Setup-v0.6.2.exe", Reply{.status = 404});
  EXPECT_EQ(run(r), "Unduhan installer gagal.");
  // 204 is a success status without content. It gets the same message as the redirect, not the one
  // for 404.
  server.on("/downloads/quartzNook-Setup-v0.6.2.exe", Reply{.status = 204});
  EXPECT_EQ(run(r), "Unduhan tidak tersedia.");
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(Download, BrokenTransferGivesTheReadErrorAndLeavesNoFile) {
  Release r = release_for("MZ");
  // The server announces 200,000 bytes and sends half of them, so the read fails before the digest
  // is ever compared.
  server.on("/downloads/quartzNook-Setup-v0.6.2.exe", Reply{.body = std::string(100'000, 'a'), .declared_length = 200'000});
  std::string status = run(r);
  EXPECT_NE(status.find("bytes remaining"), std::string::npos) << status;
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Download, LauncherFailureIsReportedAndTheInstallerStays) {
  Release r = release_for("MZ");
  // The launcher's text becomes the status unchanged.
  launcher.error = "Exec format error";
  EXPECT_EQ(run(r), "Exec format error");
  // The file had passed its digest check before the launch was tried, so unlike after a failed
  // download it is kept.
  ASSERT_EQ(temp_files().size(), 1u);
  EXPECT_EQ(temp_files()[0], launcher.calls.at(0).program);
}

TEST_F(Download, UnwritableTempFolderGivesTheSystemsText) {
  Release r = release_for("MZ");
  // The folder does not exist, so the file cannot be created and the status is the system's own
  // error text.
  folders.tmp = tmp.path() / "missing";
  EXPECT_EQ(run(r), "No such file or directory");
}

TEST_F(Download, StatusCountsWholeKibibytesPerChunk) {
  auto fake = std::make_shared<test::FakeHttpClient>();
  std::vector<std::string> seen;
  // That is 197,608 bytes: three full pieces of 64 KiB and a rest of 1000 bytes, less than one
  // KiB.
  std::string body(3 * 65'536 + 1000, 'q');
  // The hook notes the status before each read, so an entry shows the count after the piece before
  // it. The first read still sees the old status. The rest does not complete another KiB, so 192
  // appears twice, the second time before the read that finds the end.
  fake->push({.body = body, .piece = 65'536, .before_read = [&] { seen.push_back(state.snapshot().status); }});
  setup.make_client = [fake](const http::ClientOptions& o) -> std::unique_ptr<http::HttpClient> {
    // Unlike the check, the download follows no redirect and has two minutes for the whole
    // request.
    EXPECT_EQ(o.max_redirects, 0);
    EXPECT_EQ(o.timeout, std::chrono::seconds(120));
    // The updater wants a client of its own, while the test keeps the scripted one. This wrapper
    // can be given away and passes each request on to the shared fake.
    struct Borrowed final : http::HttpClient {
      std::shared_ptr<test::FakeHttpClient> f;
      std::expected<std::unique_ptr<http::Response>, http::Error> send(const http::Request& r) override { return f->send(r); }
    };
    auto b = std::make_unique<Borrowed>();
    b->f = fake;
    return b;
  };
  state.state.status = "Versi 0.6.2 tersedia.";
  Release r{.version = "0.6.2", .download_url = url_for("0.6.2"), .sha256 = crypto::to_hex(crypto::sha256(body))};
  EXPECT_EQ(run(r), "Installer telah dibuka.");
  EXPECT_EQ(seen, (std::vector<std::string>{"Versi 0.6.2 tersedia.", "Mengunduh installer · 64 KiB",
                                            "Mengunduh installer · 128 KiB", "Mengunduh installer · 192 KiB",
                                            "Mengunduh installer · 192 KiB"}));
}

TEST_F(Updater, CheckThenInstall) {
  std::string installer = "MZ pretend installer";
  std::string sha = crypto::to_hex(crypto::sha256(installer));
  serve_manifest(signed_envelope(release_json("0.7.0", url_for("0.7.0"), sha)));
  server.on("/downloads/quartzNook-Setup-v0.7.0.exe", Reply{.body = installer});
  start_update_check(setup);
  ASSERT_TRUE(state.snapshot().pending.has_value());
  // No release is passed in: the download takes the pending one that the check left in the state,
  // so the check has to come first.
  EXPECT_TRUE(start_installer_download(setup));
  UpdateState s = state.snapshot();
  EXPECT_EQ(s.status, "Installer telah dibuka.");
  EXPECT_FALSE(s.checking);
  EXPECT_TRUE(s.pending.has_value());  // a failed install could be tried again
  EXPECT_EQ(launcher.calls.size(), 1u);
}

// The program's own starter: a check or a download runs on a thread that says what it is.
TEST(UpdaterThread, TheProgramsThreadCarriesTheUpdatersName) {
  auto [tx, rx] = unbounded_channel<std::string>();
  // The only sender moves into the thread, so the channel closes once the thread is done with it,
  // and recv() cannot wait for a name that will not come.
  ASSERT_TRUE(start_detached_thread([tx = std::move(tx)] { (void)tx.send(current_thread_name()); }));
  // recv() blocks until the detached thread has sent its name, so no join is needed.
  EXPECT_EQ(rx.recv(), "quartzNook update");
}

}  // namespace
}  // namespace qn::app
