#pragma once
// Discovery, the thread "quartzNook localsend-udp": announces this computer's DeviceInfo to the
// LocalSend multicast group every 6 s and whenever asked to (twice, 60 ms apart), answers other
// devices' announcements (at most once a second per address), and records every device it hears
// as a LanPeer. Its own looped-back datagrams are recognised by the fingerprint and dropped. It
// waits on its socket and its wakeup (raised for a stop, a change of settings and a request to
// announce) until the next announcement is due; while the shelf is disabled it waits on the wakeup
// alone, says nothing, and drops unread whatever arrived meanwhile once it is enabled again. Until
// the shelf is enabled for the first time it has no socket at all, so a shelf never switched on
// neither holds the discovery port nor joins the group. Without a wakeup it looks every 65 ms.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "platform/net.h"
#include "shelf/receiver.h"
#include "shelf/shelf_state.h"

namespace qn::shelf {

inline constexpr std::chrono::seconds ANNOUNCE_PERIOD{6};
inline constexpr std::chrono::milliseconds ANNOUNCE_REPEAT{60};
inline constexpr std::chrono::milliseconds DISCOVERY_IDLE{65};
inline constexpr std::chrono::seconds ANSWER_INTERVAL{1};
inline constexpr size_t DATAGRAM_BUFFER = 4096;

struct DiscoveryOptions {
  std::string group = "224.0.0.167";
  uint16_t port = DISCOVERY_PORT;
};

struct DiscoveryContext {
  std::string fingerprint;
  uint16_t port = 0;  // the receiver's bound port, announced whatever the settings say later
  SharedSettings settings;
  SharedState state;
  std::shared_ptr<std::atomic<bool>> announce_now;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<const Clock> clock;
  Pause pause;
  DiscoveryOptions options;
  std::shared_ptr<platform::Wakeup> wake;
};

class Discovery {
 public:
  Discovery(DiscoveryContext ctx, std::unique_ptr<platform::UdpSocket> socket);
  // One turn of the loop; false once the stop flag is set.
  bool turn();
  void run();

 private:
  void send_own(bool announce, const std::string& alias);
  void heard(std::string_view bytes, const platform::SocketAddress& from, const std::string& alias);
  bool may_answer(const std::string& ip, Instant now);

  DiscoveryContext ctx_;
  std::unique_ptr<platform::UdpSocket> socket_;
  std::vector<char> buffer_;
  std::optional<Instant> last_announce_;
  bool disabled_ = false;                              // datagrams may have queued unread
  std::unordered_map<std::string, Instant> answered_;  // by source address
};

// The thread's body: waits on the wakeup for the shelf to be enabled, opens the socket on the
// network and runs the loop until the stop flag; a socket that cannot be had ends it silently.
void run_discovery(DiscoveryContext ctx, platform::Network& network);

}  // namespace qn::shelf
