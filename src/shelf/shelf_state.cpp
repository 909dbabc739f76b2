/*
 * Operations on the shared ShelfState, none of which takes a lock, so the caller holds the state
 * lock around them and for as long as it uses a pointer from find_session. Peers are stored here
 * under their cap, and both ways of ageing out sessions run through drop_sessions, which moves the
 * removed ones out to the caller. make_snapshot then copies what is left for painting.
 */
#include "shelf/shelf_state.h"

#include <algorithm>
#include <limits>

#include "base/crypto.h"
#include "base/unicode.h"
#include "shelf/lan_pin.h"

namespace qn::shelf {

uint64_t add_saturating(uint64_t a, uint64_t b) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  // Compares with the room left, since a + b would already have wrapped: for a = MAX - 1 and b =
  // 2, 2 > 1 gives MAX.
  return b > MAX - a ? MAX : a + b;
}

void cut_items(ShelfState& state) {
  // Items are newest first, so cutting the tail drops the oldest.
  if (state.items.size() > MAX_ITEMS) state.items.resize(MAX_ITEMS);
}

bool store_peer(ShelfState& state, LanPeer peer) {
  auto known = state.peers.find(peer.fingerprint);
  if (known != state.peers.end()) {
    // Whoever says so over http must not turn a pinned device into one reached in clear.
    const LanPeer& stored = known->second;
    if (is_pinned(stored.fingerprint, stored.protocol) && reached_over_http(peer.protocol)) return false;
  } else if (state.peers.size() >= MAX_PEERS) {
    auto oldest = state.peers.end();
    for (auto it = state.peers.begin(); it != state.peers.end(); ++it) {
      if (is_pinned(it->second.fingerprint, it->second.protocol)) continue;
      if (oldest == state.peers.end() || it->second.last_seen < oldest->second.last_seen) oldest = it;
    }
    // Still end() after the loop means that every known peer is pinned.
    if (oldest == state.peers.end()) return false;
    state.peers.erase(oldest);
  }
  // Copied out first because `peer`, which holds the fingerprint, is moved in the next call.
  std::string key = peer.fingerprint;
  state.peers.insert_or_assign(std::move(key), std::move(peer));
  state.version += 1;
  return true;
}

UploadSession* find_session(ShelfState& state, std::string_view id) {
  UploadSession* found = nullptr;
  // Runs on after a match, so the time taken does not show where the session sits in the map.
  for (auto& [key, session] : state.sessions) {
    if (crypto::equal_constant_time(key, id)) found = &session;
  }
  return found;
}

namespace {

template <class Gone>
std::vector<UploadSession> drop_sessions(ShelfState& state, Gone gone) {
  std::vector<UploadSession> purged;
  for (auto it = state.sessions.begin(); it != state.sessions.end();) {
    if (!gone(it->second)) {
      ++it;
      continue;
    }
    // Must come before the erase, which destroys the key compared here.
    if (it->first == state.receiving_session) {
      state.receiving.reset();
      state.receiving_session.clear();
    }
    purged.push_back(std::move(it->second));
    it = state.sessions.erase(it);
  }
  // Raised once per call, however many sessions went.
  if (!purged.empty()) state.version += 1;
  return purged;
}

bool at_least(Instant now, Instant since, std::chrono::seconds age) { return now >= since && now - since >= age; }

}  // namespace

std::vector<UploadSession> purge_sessions(ShelfState& state, Instant now) {
  return drop_sessions(state, [&](const UploadSession& s) { return at_least(now, s.created, SESSION_LIFETIME); });
}

std::vector<UploadSession> expire_idle_sessions(ShelfState& state, Instant now) {
  return drop_sessions(state,
                       [&](const UploadSession& s) { return at_least(now, s.last_activity, SESSION_IDLE_LIFETIME); });
}

size_t sessions_from(const ShelfState& state, std::string_view ip) {
  return static_cast<size_t>(std::count_if(state.sessions.begin(), state.sessions.end(),
                                           [&](const auto& e) { return e.second.peer_ip == ip; }));
}

ShelfSnapshot make_snapshot(const ShelfSettings& settings, ShelfState& state, Instant now) {
  std::erase_if(state.peers, [&](const auto& entry) {
    const Instant seen = entry.second.last_seen;
    return now >= seen && now - seen >= PEER_LIFETIME;
  });
  ShelfSnapshot snap;
  snap.alias = settings.alias;
  snap.enabled = settings.enabled;
  // Widened before the shift, as 32 bits would overflow from 4096 MiB up; 250 MiB gives 262144000.
  snap.max_bytes = uint64_t{settings.max_mb} << 20;
  // cmp_ignore_case's order, with each alias lowered once rather than at every comparison.
  std::vector<std::pair<std::string, const LanPeer*>> order;
  order.reserve(state.peers.size());
  // The pointers into state.peers hold because the map is not changed again before the peers are
  // copied.
  for (const auto& [fingerprint, peer] : state.peers) order.emplace_back(to_lower_full(peer.alias), &peer);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  snap.peers.reserve(order.size());
  for (const auto& [lowered, peer] : order) snap.peers.push_back(*peer);
  // A status set later than `now` counts as fresh; one exactly 7 s old is left out of the snapshot
  // but stays in the state.
  if (state.status && (now < state.status_at || now - state.status_at < STATUS_LIFETIME)) snap.status = state.status;
  snap.items = state.items;
  for (const ShelfItem& item : snap.items) snap.total_bytes = add_saturating(snap.total_bytes, item.bytes);
  snap.receiving = state.receiving;
  snap.outgoing = state.outgoing;
  snap.sending = state.sending;
  snap.version = state.version;
  snap.port = state.port;
  return snap;
}

}  // namespace qn::shelf
