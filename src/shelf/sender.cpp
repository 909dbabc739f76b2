/*
 * Sends a batch of staged files to one device on the local network and records the result in the
 * shared shelf state. claim_send first marks the shelf as sending and copies out the peer and
 * batch. send_files then runs a Send, which checks the address, sets up TLS, posts one JSON offer,
 * parses the reply into a session id and a token per file, and streams the accepted files one
 * after another through UploadProgressReader. Every path of a send ends in store_transfer_message
 * or set_send_outcome; both clear `sending`, which is what lets the next claim_send succeed.
 */
#include "shelf/sender.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/http.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "platform/net.h"
#include "platform/open_file.h"
#include "shelf/lan_pin.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;

void key(std::string& out, std::string_view k) {
  json::append_string(out, k);
  out += ':';
}

// The extension of a file's own name, lowered; empty without one (".profile" has none).
std::string extension_of(const fs::path& path) {
  // Only the part after the last dot counts: "backup.tar.GZ" gives "gz", and "name." gives an
  // empty extension.
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return {};
  return ascii_lowercase(std::string_view(name).substr(dot + 1));
}

enum class Scheme : uint8_t { Http, Https };
const char* scheme_name(Scheme s) { return s == Scheme::Http ? "http" : "https"; }

// How one send went so far; every failure ends it.
class Send {
 public:
  // Only `info` is copied, because run() rewrites some of its fields. The peer, batch, state and
  // environment are held by reference and must outlive run().
  Send(const LanPeer& peer, const OutgoingBatch& batch, DeviceInfo info, const SharedState& state, const SendEnv& env)
      : peer_(peer), batch_(batch), info_(std::move(info)), state_(state), env_(env) {}

  void run() {
    // Checked before any client exists, so a refused address gets no connection attempt at all.
    if (!is_lan_address(peer_.ip)) return fail(SEND_NOT_ON_LAN);
    if (!make_client()) return fail(SEND_TLS_SETUP_FAILED);
    // make_client() has to come first, since it fills own_fingerprint_. The fields of info_ set
    // from here on must be final before prepare_upload_body writes them into the offer.
    primary_ = reached_over_http(peer_.protocol) ? Scheme::Http : Scheme::Https;
    base_ = primary_;
    if (own_fingerprint_) info_.fingerprint = *own_fingerprint_;
    info_.version = "2.1";
    info_.protocol = scheme_name(primary_);
    const std::vector<PreparedFile> files = prepare_files(batch_);

    LanRequest offer = request(primary_, "/api/localsend/v2/prepare-upload");
    offer.headers.emplace_back("Content-Type", "application/json");
    offer.body = prepare_upload_body(info_, files);
    auto reply = client_->post(offer);
    if (!reply) {
      // Kept before the second attempt overwrites `reply`: if https fails as well, the message
      // still names the first scheme and its error.
      std::string first = reply.error().text.empty() ? std::string(SEND_NO_FAILURE_TEXT) : reply.error().text;
      // Plain http is never tried in place of https: whoever announced this device's fingerprint
      // would get the files in clear text. The other way round the attempt is pinned.
      if (primary_ == Scheme::Https) return fail(fmt::format("Gagal (https): {}", first));
      // Uploads build their requests from base_, so moving it here keeps them on the scheme that
      // is now being tried for the offer.
      base_ = Scheme::Https;
      offer.https = true;
      reply = client_->post(offer);
      if (!reply) return fail(fmt::format("Gagal ({}): {}", scheme_name(primary_), first));
    }

    const uint16_t status = reply->status;
    // 401 and 403 are picked out before the general test for 400 and above, which would otherwise
    // swallow them and lose their own messages.
    if (status == 401) return fail(fmt::format("{} butuh PIN", peer_.alias));
    if (status == 403) return fail(fmt::format("Ditolak oleh {}", peer_.alias));
    if (status >= 400) return fail(fmt::format("Gagal HTTP {} dari {}", status, peer_.alias));
    // 204 carries no session or tokens, so nothing is uploaded and the whole batch is reported as
    // delivered.
    if (status == 204) return set_send_outcome(*state_, peer_.alias, batch_.files.size());
    auto body = reply->read_text(MAX_PREPARE_REPLY);
    if (!body) return fail(SEND_BAD_REPLY);
    // The ids we offered let the parser drop tokens for files that are not ours while it reads,
    // instead of storing them first.
    std::set<std::string> offered;
    for (const PreparedFile& f : files) offered.insert(f.id);
    const auto session = parse_outbound_prepare_resp(*body, &offered);
    if (!session) return fail(SEND_SESSION_REFUSED);
    upload_all(*session, files);
  }

 private:
  void fail(std::string_view message) { store_transfer_message(*state_, message, env_.clock->now()); }

  // The pinning verifier, the TLS set-up and our client certificate; false when TLS cannot be set up.
  bool make_client() {
    const LanSelfSignedVerifier verifier = LanSelfSignedVerifier::for_fingerprint(peer_.fingerprint);
    // A factory and not a single config, because a config whose client certificate was rejected is
    // thrown away and a fresh one built. The verifier is captured by value, so the callback stays
    // valid after this method returns.
    auto tls_config = [&] {
      return crypto::TlsClientConfig::make(
          {[verifier](std::span<const uint8_t> der) { return verifier.verify_peer_certificate(der); },
           std::string(LAN_SIGNATURE_SCHEMES)});
    };
    auto tls = tls_config();
    if (!tls) return false;
    const std::optional<crypto::CertificateAndKey> identity =
        env_.make_client_certificate ? env_.make_client_certificate() : make_lan_client_certificate();
    if (identity) {
      // Hashes the DER bytes of the certificate itself, so the fingerprint in the offer matches
      // the certificate presented in the handshake. Without an identity the caller's fingerprint
      // stays in info_.
      own_fingerprint_ = crypto::sha256_hex(identity->certificate_der);
      if (!(*tls)->use_client_certificate(*identity)) {
        // Without the certificate, then; the offer still names it, as it was made.
        tls = tls_config();
        if (!tls) return false;
      }
    }
    client_.emplace(env_.network, *tls, env_.timeouts);
    return true;
  }

  LanRequest request(Scheme scheme, std::string target) const {
    LanRequest r;
    r.https = scheme == Scheme::Https;
    r.host = peer_.ip;
    r.port = peer_.port;
    r.target = std::move(target);
    return r;
  }

  void upload_all(const OutboundPrepareResp& session, const std::vector<PreparedFile>& files) {
    // Ids the device named that were not in our offer still count towards the total shown. With
    // three files offered and tokens for f0 and f2 only, n is 2 and the progress lines read 1/2
    // and 2/2.
    const uint64_t accepted = session.files.size() + session.unoffered;
    const uint64_t n = accepted == 0 ? 1 : accepted;
    uint64_t sent = 0;
    for (const PreparedFile& f : files) {
      // Goes through the files in batch order, not in the order of the reply.
      const auto token = session.files.find(f.id);
      if (token == session.files.end()) continue;  // the device did not take this one
      state_->write([&](ShelfState& s) {
        // `sending` is updated only if it is still set; the version goes up either way, inside the
        // same write as the change.
        if (s.sending) {
          s.sending->done = sent;
          s.sending->count = n;
          s.sending->line = fmt::format("Mengirim {}/{} ke {}...", sent + 1, n, peer_.alias);
        }
        s.version += 1;
      });
      const std::string target =
          fmt::format("/api/localsend/v2/upload?sessionId={}&fileId={}&token={}", percent_encode(session.session_id),
                      percent_encode(f.id), percent_encode(token->second));
      // The first file that fails ends the batch. upload() has already stored the message, so no
      // outcome may be written over it.
      if (!upload(f, target)) return;
      ++sent;
    }
    set_send_outcome(*state_, peer_.alias, std::max<uint64_t>(sent, 1));
  }

  // One file, tried a second time only when the first attempt was refused before it took a byte.
  // False when the send failed (and says so).
  bool upload(const PreparedFile& f, const std::string& target) {
    const std::string changed = fmt::format("Ukuran file berubah/tidak lengkap saat dikirim ke {}", peer_.alias);
    const std::string failed = fmt::format("Upload gagal ke {}", peer_.alias);
    for (int attempt = 0;; ++attempt) {
      // Counter and reader are made anew for each attempt, so a retry starts at the file's first
      // byte with a count of zero.
      auto counter = std::make_shared<std::atomic<uint64_t>>(0);
      auto reader = UploadProgressReader::open(f.file.path, f.size, counter);
      std::optional<std::string_view> failure;
      if (!reader) {
        // The offer has already announced f.size, so a file whose length differs now is refused
        // before any request goes out. If the length cannot be read, the upload goes on and the
        // byte count below decides.
        failure = SEND_FILE_UNREADABLE;
      } else if (const auto length = reader->current_length(); length && *length != f.size) {
        failure = changed;
      }
      if (failure) {
        fail(*failure);
        return false;
      }
      LanRequest r = request(base_, target);
      r.headers.emplace_back("Content-Type", "application/octet-stream");
      r.content_length = f.size;
      // The lambda refers to the local `reader`, so the request must not be used beyond this turn
      // of the loop.
      r.source = [&reader](std::span<char> into) { return reader->upload_progress_read(into); };
      auto reply = client_->post(r);
      // A good status alone is not enough: the client must also have taken every announced byte.
      // If 1000 bytes were announced and the file ended after 600, the counter holds 600 and the
      // upload fails as changed. An empty file passes with 0 equal to 0.
      if (reply && reply->status < 400 && counter->load() == f.size) return true;
      // Any HTTP reply, even an error one, rules out a second attempt, and so does a single byte
      // read from the file.
      const bool retry = !reply && !reply.error().body_short && attempt == 0 && counter->load() == 0;
      if (!retry) {
        // A reply with an error status, or a failure once bytes were taken: the upload failed. Fewer
        // bytes than announced: the file changed under us.
        const bool short_body = reply ? reply->status < 400 : reply.error().body_short;
        fail(short_body ? changed : failed);
        return false;
      }
      if (env_.pause) {
        env_.pause(UPLOAD_RETRY_PAUSE);
      } else {
        std::this_thread::sleep_for(UPLOAD_RETRY_PAUSE);
      }
    }
  }

  const LanPeer& peer_;
  const OutgoingBatch& batch_;
  DeviceInfo info_;
  const SharedState& state_;
  const SendEnv& env_;
  std::optional<LanHttpClient> client_;
  // Set by make_client() once an identity exists; empty means the send has no certificate of its
  // own.
  std::optional<std::string> own_fingerprint_;
  Scheme primary_ = Scheme::Https;
  Scheme base_ = Scheme::Https;  // the scheme of the uploads: the one that answered the offer
};

}  // namespace

// Takes a literal address only: text that does not parse as one counts as outside the LAN.
bool is_lan_address(std::string_view ip) {
  const auto address = platform::parse_ip_address(ip);
  if (!address) return false;
  const auto& b = address->bytes;
  if (!address->v6) {
    return b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
           (b[0] == 192 && b[1] == 168);
  }
  const bool loopback = std::all_of(b.begin(), b.end() - 1, [](uint8_t x) { return x == 0; }) && b[15] == 1;
  // The masks compare only the prefix bits. For fc00::/7, 0xFD & 0xFE is 0xFC, so fd00:: passes.
  // For fe80::/10, the second byte 0xBF & 0xC0 is 0x80, so febf:: passes, while fec0:: gives 0xC0
  // and does not.
  return loopback || (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

std::string_view mime_type_for(const fs::path& path) {
  // Keys must be lower case, because extension_of lowers the name's extension before the exact
  // comparison below.
  static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},         {"png", "image/png"},
      {"gif", "image/gif"},       {"webp", "image/webp"},         {"mp4", "video/mp4"},
      {"mp3", "audio/mpeg"},      {"pdf", "application/pdf"},     {"apk", "application/vnd.android.package-archive"},
      {"zip", "application/zip"}, {"rar", "application/vnd.rar"}, {"7z", "application/x-7z-compressed"},
      {"txt", "text/plain"},      {"md", "text/plain"},
  };
  const std::string ext = extension_of(path);
  for (const auto& [e, type] : TYPES) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

std::string percent_encode(std::string_view bytes) { return http::percent_encode(bytes); }

namespace {

constexpr std::string_view REPLY_KEYS[] = {"sessionId", "files"};

// The reply's two values; each token taken as soon as it is read, kept only for an offered file.
class ReplySieve final : public json::Sieve {
 public:
  explicit ReplySieve(const std::set<std::string>* offered) : offered_(offered) {}
  bool keep(std::span<const json::PathStep> path) override {
    // Depth one holds the reply's two values, by key or by array position; depth two is let
    // through only for the members of the files object.
    if (path.size() == 1) return record_step(path[0], REPLY_KEYS);
    return path.size() == 2 && is_files(path[0]) && path[1].in_object;
  }
  Taken take(std::span<const json::PathStep> path, json::Value& value) override {
    if (path.size() != 2 || !is_files(path[0])) return Taken::No;
    // A token has to be a JSON string; a number, null or nested value is refused.
    if (value.kind != json::Value::Kind::String) return Taken::Refused;
    const std::string& id = path[1].key;
    if (offered_ == nullptr || offered_->contains(id)) {
      files.insert_or_assign(id, std::move(value.text));  // a later id replaces an earlier one
    } else {
      // Only a hash is stored for an id that is not ours, so a long foreign id takes one size_t.
      // Repeats are removed after the parse.
      others.push_back(std::hash<std::string_view>{}(id));
    }
    return Taken::Yes;
  }
  std::map<std::string, std::string> files;
  std::vector<size_t> others;  // hashes of the ids not offered

 private:
  // In the array form the files object is the second element, hence index 1.
  static bool is_files(const json::PathStep& step) { return step.in_object ? step.key == "files" : step.index == 1; }
  const std::set<std::string>* offered_;
};

}  // namespace

std::optional<OutboundPrepareResp> parse_outbound_prepare_resp(std::string_view body,
                                                               const std::set<std::string>* offered) {
  ReplySieve sieve(offered);
  auto doc = json::parse(body, sieve);
  if (!doc) return std::nullopt;
  const json::Value* session = nullptr;
  const json::Value* files = nullptr;
  if (doc->kind == json::Value::Kind::Object) {
    for (const json::Member& m : doc->members) {
      const json::Value** slot = m.key == "sessionId" ? &session : m.key == "files" ? &files : nullptr;
      if (slot == nullptr) continue;
      // Tokens from both "files" objects would already be mixed in the sieve by now, so a repeated
      // key rejects the whole reply.
      if (*slot != nullptr) return std::nullopt;  // a key given twice
      *slot = &m.value;
    }
  } else if (doc->kind == json::Value::Kind::Array && doc->items.size() == 2) {
    session = &doc->items[0];
    files = &doc->items[1];
  }
  if (session == nullptr || files == nullptr || session->kind != json::Value::Kind::String ||
      files->kind != json::Value::Kind::Object) {
    return std::nullopt;
  }
  OutboundPrepareResp out;
  out.session_id = session->text;
  // The tokens come from the sieve, which took them during the parse; the document's own "files"
  // value is used only to check that it is an object.
  out.files = std::move(sieve.files);
  // std::unique drops only neighbouring duplicates, so the hashes are sorted first: 7, 3, 7
  // becomes 3, 7, 7 and counts as 2.
  std::sort(sieve.others.begin(), sieve.others.end());
  out.unoffered = static_cast<uint64_t>(std::unique(sieve.others.begin(), sieve.others.end()) - sieve.others.begin());
  return out;
}

std::vector<PreparedFile> prepare_files(const OutgoingBatch& batch) {
  std::vector<PreparedFile> out;
  out.reserve(batch.files.size());
  for (size_t i = 0; i < batch.files.size(); ++i) {
    const SendFile& f = batch.files[i];
    std::error_code ec;
    // The error_code overload does not throw; on an error the staged size is used. The size chosen
    // here is also the later Content-Length and the reader's limit, so the offer and the upload
    // agree.
    const uint64_t now = fs::file_size(f.path, ec);
    out.push_back({fmt::format("f{}", i), f, ec ? f.size : now, std::string(mime_type_for(f.path))});
  }
  return out;
}

std::string prepare_upload_body(const DeviceInfo& info, std::span<const PreparedFile> files) {
  std::string out;
  out.reserve(128);
  out += '{';
  key(out, "info");
  write_device_info_json(info, out);
  out += ',';
  key(out, "files");
  out += '{';
  bool first = true;
  for (const PreparedFile& f : files) {
    if (!first) out += ',';
    first = false;
    key(out, f.id);
    out += '{';
    key(out, "id");
    json::append_string(out, f.id);
    out += ',';
    key(out, "fileName");
    json::append_string(out, f.file.rel_name);
    out += ',';
    key(out, "size");
    out += fmt::format("{}", f.size);
    out += ',';
    key(out, "fileType");
    json::append_string(out, f.file_type);
    out += '}';
  }
  // Closes "files" and then the outer object; each file's own brace was closed in the loop. With
  // no files the result ends in "files":{}}.
  out += "}}";
  return out;
}

UploadProgressReader::UploadProgressReader(std::FILE* file, uint64_t limit,
                                           std::shared_ptr<std::atomic<uint64_t>> counter)
    : file_(file), left_(limit), counter_(std::move(counter)) {}

UploadProgressReader::UploadProgressReader(UploadProgressReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), left_(other.left_), counter_(std::move(other.counter_)) {}

UploadProgressReader& UploadProgressReader::operator=(UploadProgressReader&& other) noexcept {
  // Without this test a self-assignment would close the very handle it is about to keep.
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    left_ = other.left_;
    counter_ = std::move(other.counter_);
  }
  return *this;
}

UploadProgressReader::~UploadProgressReader() {
  if (file_ != nullptr) std::fclose(file_);
}

std::optional<UploadProgressReader> UploadProgressReader::open(const fs::path& path, uint64_t limit,
                                                               std::shared_ptr<std::atomic<uint64_t>> counter) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");  // "e": not handed to the processes we start
  if (file == nullptr) return std::nullopt;
  std::error_code ec;
  // On Linux fopen can open a directory for reading, so success above does not prove this is a
  // file. No reader owns the handle yet, which is why it is closed by hand.
  if (!fs::is_regular_file(path, ec)) {
    std::fclose(file);
    return std::nullopt;
  }
  return UploadProgressReader(file, limit, std::move(counter));
}

std::expected<size_t, std::string> UploadProgressReader::upload_progress_read(std::span<char> into) {
  // The minimum is taken in 64 bits before narrowing, so a large remainder is not cut off. With
  // 100 bytes left and a 64 KiB buffer, 100 are asked for; a file that has grown never sends more
  // than announced.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(into.size(), left_));
  if (want == 0) return 0;
  const size_t n = std::fread(into.data(), 1, want, file_);
  // Bytes read before an error are still handed on; the error is reported by a call that gets
  // none. Zero bytes without an error is the end of the file.
  if (n == 0 && std::ferror(file_) != 0) return std::unexpected(std::string(std::strerror(errno)));
  left_ -= n;
  counter_->fetch_add(n);
  return n;
}

std::optional<uint64_t> UploadProgressReader::current_length() const {
  return platform::open_file_length(file_);
}

void store_transfer_message(Shared<ShelfState>& state, std::string_view message, Instant now) {
  // All fields change in one write, so a reader never sees `sending` gone without the failure text
  // beside it.
  state.write([&](ShelfState& s) {
    s.sending.reset();
    s.status = std::string(message);
    s.status_at = now;
    s.notice = ShelfErrorNotice{std::string(message)};
    s.version += 1;
  });
}

void set_send_outcome(Shared<ShelfState>& state, std::string target, uint64_t count) {
  state.write([&](ShelfState& s) {
    s.sending.reset();
    s.outgoing.reset();
    s.notice = ShelfSentNotice{std::move(target), count};
    s.version += 1;
  });
}

std::optional<SendJob> claim_send(ShelfState& s, std::string_view device_key) {
  // Must run under the state's lock: testing `sending` here and setting it below is what stops two
  // quick clicks from starting two sends.
  if (s.sending || s.peers.empty()) return std::nullopt;
  const auto peer = s.peers.find(std::string(device_key));
  if (peer == s.peers.end() || !s.outgoing) return std::nullopt;
  // Peer and batch are copied, so the send can work without the lock while the shelf's own lists
  // change.
  SendJob job{peer->second, *s.outgoing, s.port};
  s.status.reset();
  s.sending = Sending{job.peer.alias, fmt::format("Menunggu {}...", job.peer.alias), 0, job.batch.files.size()};
  s.version += 1;
  return job;
}

void send_files(const LanPeer& peer, const OutgoingBatch& batch, DeviceInfo info, const SharedState& state,
                const SendEnv& env) {
  // The temporary Send lives until run() returns, so the references it holds to these arguments
  // stay valid throughout.
  Send(peer, batch, std::move(info), state, env).run();
}

std::optional<crypto::CertificateAndKey> make_lan_client_certificate() {
  auto made = crypto::make_self_signed_p256_certificate({"Cubby", {"Cubby", "localhost"}});
  if (!made) return std::nullopt;
  return std::move(*made);
}

}  // namespace qn::shelf
