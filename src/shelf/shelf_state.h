#pragma once
// The shared shelf: one ShelfState behind one mutex for the receiver's connection threads, the
// discovery thread, the sender and the overlay, and the shelf settings behind a reader/writer lock
// that only the overlay writes. Every change to the state raises `version` under the same lock,
// except expiring peers and taking the notice. The only nesting is the settings write lock, then
// the state lock (when the overlay applies new settings); no code takes the settings lock while it
// holds the state lock. Nothing slow (network, files, the clipboard) happens under either.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/shared.h"
#include "shelf/shelf.h"

namespace qn::shelf {

// Bounds on what peers can make the shelf keep.
inline constexpr size_t MAX_ITEMS = 12;
inline constexpr size_t MAX_PEERS = 64;
// Open upload sessions: at most this many per offering address, and in all (a bound on memory
// that only a flood from many addresses reaches).
inline constexpr size_t MAX_SESSIONS_PER_ADDRESS = 4;
inline constexpr size_t MAX_SESSIONS = 64;
inline constexpr size_t MAX_OFFER_FILES = 1000;
inline constexpr std::chrono::seconds PEER_LIFETIME{45};
inline constexpr std::chrono::seconds STATUS_LIFETIME{7};
inline constexpr std::chrono::seconds SESSION_LIFETIME{600};
// A session nobody uploads to for this long is abandoned: it and the progress it shows go.
inline constexpr std::chrono::seconds SESSION_IDLE_LIFETIME{60};

// One file of an accepted offer.
struct UploadFile {
  std::string file_name;  // as announced, "file.bin" when that was empty
  std::string file_type;
  std::filesystem::path target;  // promised to this file alone while its session is open
  std::string token;
  uint64_t size = 0;       // as announced; the bytes written once an upload completed
  bool done = false;       // an upload of it completed
  bool landed = false;     // its bytes are at `target`, so a new upload may replace them
  uint32_t uploading = 0;  // uploads of it under way; its session is not finished before they are
};

// One accepted offer whose files are still being uploaded.
struct UploadSession {
  std::string sender;
  std::string peer_ip;  // uploads and cancels count only from the address that offered
  std::filesystem::path receive_dir;
  Instant created{};
  std::map<std::string, UploadFile> files;  // by file id; texts are never here
  uint64_t total = 0;                       // announced, saturating
  uint64_t received = 0;                    // completed uploads, saturating
  Instant last_activity{};                  // the offer, then every upload's start, progress and end
};

struct ShelfState {
  std::vector<ShelfItem> items;  // newest first, at most MAX_ITEMS
  std::optional<Receiving> receiving;
  std::string receiving_session;  // the session `receiving` shows
  std::optional<OutgoingBatch> outgoing;
  std::optional<Sending> sending;
  std::optional<std::string> status;
  Instant status_at{};
  std::optional<ShelfNotice> notice;
  std::unordered_map<std::string, LanPeer> peers;           // by fingerprint
  std::unordered_map<std::string, UploadSession> sessions;  // by session id
  uint64_t version = 1;
  uint16_t port = 0;  // the receiver's bound port, 0 while none
};

using SharedState = std::shared_ptr<Shared<ShelfState>>;
using SharedSettings = std::shared_ptr<Shared<ShelfSettings>>;

// A saturating u64 sum.
uint64_t add_saturating(uint64_t a, uint64_t b);

// Keeps the newest MAX_ITEMS.
void cut_items(ShelfState& state);

// Stores or replaces a peer under its fingerprint; with MAX_PEERS known, the unpinned one heard
// longest ago makes room. A pinned peer (shelf/lan_pin.h) is never made reachable over http by a
// later record: a record of its fingerprint that says http changes nothing, not even when it was
// last seen, and a pinned peer is never the one that makes room (with only pinned peers known, a new
// one is not stored). Raises `version` when something was stored; false when nothing was.
bool store_peer(ShelfState& state, LanPeer peer);

// The session with this id, looked for without the time depending on how much of an id matched.
UploadSession* find_session(ShelfState& state, std::string_view id);

// Drops sessions `SESSION_LIFETIME` old or older (a start in the future is not old) and gives them
// back; the progress shown for one of them goes too.
std::vector<UploadSession> purge_sessions(ShelfState& state, Instant now);

// Drops sessions without upload activity for SESSION_IDLE_LIFETIME and gives them back; the
// progress shown for one of them goes too.
std::vector<UploadSession> expire_idle_sessions(ShelfState& state, Instant now);

// The open sessions offered from `ip`.
size_t sessions_from(const ShelfState& state, std::string_view ip);

// The copy the page paints from; removes peers not heard for PEER_LIFETIME (without raising
// `version`) and leaves out a status older than STATUS_LIFETIME.
ShelfSnapshot make_snapshot(const ShelfSettings& settings, ShelfState& state, Instant now);

}  // namespace qn::shelf
