#include "shelf/discovery.h"

#include <algorithm>
#include <utility>

#include "shelf/localsend.h"
#include "shelf/receive_files.h"

namespace qn::shelf {
namespace {

// The answer map forgets addresses once it holds this many, keeping only recent ones.
constexpr size_t ANSWERED_KEPT = 256;

// Until the wakeup is raised, or 65 ms without one.
void idle(const DiscoveryContext& ctx) {
  if (ctx.wake) {
    (void)ctx.wake->wait(platform::WAIT_FOREVER);
  } else {
    ctx.pause(DISCOVERY_IDLE);
  }
}

}  // namespace

Discovery::Discovery(DiscoveryContext ctx, std::unique_ptr<platform::UdpSocket> socket)
    : ctx_(std::move(ctx)), socket_(std::move(socket)), buffer_(DATAGRAM_BUFFER) {}

void Discovery::send_own(bool announce, const std::string& alias) {
  const std::string bytes = device_info_json(own_device_info(alias, ctx_.fingerprint, ctx_.port, announce));
  (void)socket_->send_to(bytes, {ctx_.options.group, ctx_.options.port});
}

bool Discovery::may_answer(const std::string& ip, Instant now) {
  auto it = answered_.find(ip);
  if (it != answered_.end() && now >= it->second && now - it->second < ANSWER_INTERVAL) return false;
  if (answered_.size() >= ANSWERED_KEPT) {
    std::erase_if(answered_, [&](const auto& e) { return now >= e.second && now - e.second >= ANSWER_INTERVAL; });
  }
  if (answered_.size() >= ANSWERED_KEPT) return false;  // a flood of addresses goes unanswered
  answered_.insert_or_assign(ip, now);
  return true;
}

void Discovery::heard(std::string_view bytes, const platform::SocketAddress& from, const std::string& alias) {
  auto info = parse_device_info(bytes);
  if (!info || info->fingerprint == ctx_.fingerprint) return;
  const Instant now = ctx_.clock->now();
  LanPeer peer{info->fingerprint,  shown_alias(info->alias),
               info->device_model, info->device_type,
               info->protocol,     from.ip,
               info->port,         now};
  ctx_.state->write([&](ShelfState& s) { store_peer(s, std::move(peer)); });
  // The answer goes to the group, as LocalSend devices expect, not to the sender alone.
  if (info->announce.value_or(false) && may_answer(from.ip, now)) send_own(false, alias);
}

bool Discovery::turn() {
  if (ctx_.stop->load()) return false;
  const auto [alias, enabled] =
      ctx_.settings->read_with([](const ShelfSettings& s) { return std::pair(s.alias, s.enabled); });
  // Taken in every turn, so a request made while the shelf is disabled is used up.
  const bool requested = ctx_.announce_now->exchange(false);
  if (enabled && (requested || !last_announce_ || ctx_.clock->now() - *last_announce_ >= ANNOUNCE_PERIOD)) {
    send_own(true, alias);
    if (requested) {
      ctx_.pause(ANNOUNCE_REPEAT);
      send_own(true, alias);
    }
    last_announce_ = ctx_.clock->now();
  }

  if (!enabled) {
    // The socket is not waited on: what arrives now is dropped unread once the shelf is enabled.
    if (!ctx_.wake) socket_->discard_queued();
    disabled_ = true;
    idle(ctx_);
    return true;
  }
  if (std::exchange(disabled_, false)) socket_->discard_queued();
  // Waiting for a datagram lasts until the next announcement is due; one that arrives is handled
  // at once.
  std::chrono::milliseconds wait = DISCOVERY_IDLE;
  if (ctx_.wake) {
    const auto due = *last_announce_ + ANNOUNCE_PERIOD - ctx_.clock->now();
    wait = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(due));
  }
  auto datagram = socket_->receive(buffer_, wait, ctx_.wake.get());
  if (!datagram) {
    const platform::NetErrorKind kind = datagram.error().kind;
    if (kind != platform::NetErrorKind::WouldBlock && kind != platform::NetErrorKind::Woken) ctx_.pause(DISCOVERY_IDLE);
    return true;
  }
  heard(std::string_view(buffer_.data(), datagram->size), datagram->from, alias);
  return true;
}

void Discovery::run() {
  while (turn()) {
  }
}

void run_discovery(DiscoveryContext ctx, platform::Network& network) {
  for (;;) {
    if (ctx.stop->load()) return;
    if (ctx.settings->read_with([](const ShelfSettings& s) { return s.enabled; })) break;
    ctx.announce_now->store(false);  // a request while disabled is used up, as in the loop
    idle(ctx);
  }
  auto socket = network.open_multicast(ctx.options.group, ctx.options.port);
  if (!socket) return;
  Discovery(std::move(ctx), std::move(*socket)).run();
}

}  // namespace qn::shelf
