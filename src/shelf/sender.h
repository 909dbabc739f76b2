#pragma once
// The sender: the staged files to one device that discovery found, over LocalSend v2. One offer
// (prepare-upload) for the whole batch, then one upload per file the device accepted, over plain
// http or https pinned to the certificate the device announced; a device outside the LAN ranges is
// never contacted. A send runs on its own thread ("quartzNook localsend-send") and leaves its
// progress, its outcome or its failure in ShelfState, where the page and the popups find them;
// it cannot be cancelled, and nothing of the network happens under the state's lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/tls.h"
#include "platform/net.h"
#include "shelf/lan_http.h"
#include "shelf/localsend.h"
#include "shelf/receiver.h"
#include "shelf/shelf_state.h"

namespace qn::shelf {

// What a send ends with, as the shelf's status line and popup show it.
inline constexpr std::string_view SEND_NOT_ON_LAN = "Alamat peer di luar jaringan lokal (ditolak)";
inline constexpr std::string_view SEND_TLS_SETUP_FAILED = "Gagal inisialisasi TLS LAN";
inline constexpr std::string_view SEND_BAD_REPLY = "Respons perangkat tidak valid";
inline constexpr std::string_view SEND_SESSION_REFUSED = "Format sesi ditolak";
inline constexpr std::string_view SEND_FILE_UNREADABLE = "File tidak bisa dibaca";
// The first failure of a send that reached no device carries no text of its own.
inline constexpr std::string_view SEND_NO_FAILURE_TEXT = "TLS/Socket";

// The largest prepare-upload reply read.
inline constexpr uint64_t MAX_PREPARE_REPLY = 10 * 1024 * 1024;
// Between a refused first upload attempt that took no byte and the second one.
inline constexpr std::chrono::milliseconds UPLOAD_RETRY_PAUSE{160};

// The private, loopback and link-local ranges: 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16,
// ::1, fc00::/7, fe80::/10. An IPv4 address written as IPv6 (::ffff:a.b.c.d) is not one of them.
bool is_lan_address(std::string_view ip);

// The MIME type announced for a file, by the extension of its own name (ASCII case ignored);
// "application/octet-stream" for every other one and for none.
std::string_view mime_type_for(const std::filesystem::path& path);

// Letters, digits and "-._~" as they are, every other byte as "%XX" in upper case.
std::string percent_encode(std::string_view bytes);

// The prepare-upload reply as the sender reads it: {"sessionId": text, "files": {id: token}} or
// the two values as an array; both required and once each, other members skipped, a file id given
// twice taking its later token. With `offered`, only the tokens of those ids are kept and the
// other ids are only counted, so a device's long reply costs little more than its bytes.
struct OutboundPrepareResp {
  std::string session_id;
  std::map<std::string, std::string> files;
  uint64_t unoffered = 0;  // distinct ids in "files" that were not offered
  bool operator==(const OutboundPrepareResp&) const = default;
};
std::optional<OutboundPrepareResp> parse_outbound_prepare_resp(std::string_view body,
                                                               const std::set<std::string>* offered = nullptr);

// One file of an offer: its id ("f0", "f1", ... in batch order), what it is and its size now.
struct PreparedFile {
  std::string id;
  SendFile file;
  uint64_t size = 0;  // its length when the offer is made (the staged size when that cannot be read)
  std::string file_type;
};
std::vector<PreparedFile> prepare_files(const OutgoingBatch& batch);

// {"info":<device record>,"files":{"f0":{"id":"f0","fileName":…,"size":…,"fileType":…},…}}.
std::string prepare_upload_body(const DeviceInfo& info, std::span<const PreparedFile> files);

// An upload's body: the opened file, never more than its announced size, with a counter of the bytes
// handed to the client that the sender reads once the request is over.
class UploadProgressReader {
 public:
  // Nothing when the file cannot be opened.
  static std::optional<UploadProgressReader> open(const std::filesystem::path& path, uint64_t limit,
                                                  std::shared_ptr<std::atomic<uint64_t>> counter);
  UploadProgressReader(UploadProgressReader&&) noexcept;
  UploadProgressReader& operator=(UploadProgressReader&&) noexcept;
  ~UploadProgressReader();
  // Bytes read into `into`; 0 at the file's end or once `limit` bytes are out.
  [[nodiscard]] std::expected<size_t, std::string> upload_progress_read(std::span<char> into);
  // The file's length now; nothing when it cannot be read.
  std::optional<uint64_t> current_length() const;

 private:
  UploadProgressReader(std::FILE* file, uint64_t limit, std::shared_ptr<std::atomic<uint64_t>> counter);
  std::FILE* file_ = nullptr;
  uint64_t left_ = 0;
  std::shared_ptr<std::atomic<uint64_t>> counter_;
};

// What a send needs besides the peer, the batch and the state.
struct SendEnv {
  std::shared_ptr<platform::Network> network;
  std::shared_ptr<const Clock> clock;  // status_at
  Pause pause;                         // before a retried upload; empty: the thread sleeps
  LanTimeouts timeouts;
  // Our client certificate; empty: a new self-signed P-256 one for each send. Nothing: the send
  // goes on without one.
  std::function<std::optional<crypto::CertificateAndKey>()> make_client_certificate;
};

// A failed send: `sending` none, the text as `status` (now) and as the Error notice; `outgoing`
// stays, so the same files can go to another device.
void store_transfer_message(Shared<ShelfState>& state, std::string_view message, Instant now);
// A send that went through: `sending` and `outgoing` none, the Sent notice.
void set_send_outcome(Shared<ShelfState>& state, std::string target, uint64_t count);

// The part of a click on a device that happens under the state's lock: nothing while a send runs,
// without peers, for a device no longer listed or with nothing staged; otherwise the peer and the
// batch to send, `status` cleared, `sending` "Menunggu {}..." and the bound port.
struct SendJob {
  LanPeer peer;
  OutgoingBatch batch;
  uint16_t port = 0;
};
std::optional<SendJob> claim_send(ShelfState& state, std::string_view device_key);

// One whole send, on the calling thread; its results are the state's.
void send_files(const LanPeer& peer, const OutgoingBatch& batch, DeviceInfo info, const SharedState& state,
                const SendEnv& env);

// Our client certificate: P-256, ECDSA-SHA256, the names "Cubby" and "localhost".
std::optional<crypto::CertificateAndKey> make_lan_client_certificate();

}  // namespace qn::shelf
