#pragma once
// The receiver: the HTTP server LocalSend v2 peers call to look this computer up, register
// themselves and send files and texts. One thread "quartzNook localsend-http" accepts connections
// and starts one thread "quartzNook localsend-conn" per connection, at most `max_connections` at
// once; while the shelf is disabled every new connection is closed unanswered.
//
// The receiver is reachable by any host on the LAN, so: session ids and upload tokens are 128-bit
// random values compared in constant time; uploads and cancels count only from the address that
// made the offer; every target file of every open session is promised to its file alone and put in
// place without overwriting anything that is not its own; uploads are capped at their announced
// size (or at what is left of the offer limit); sessions, files per offer and peers are bounded.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "platform/net.h"
#include "shelf/receive_files.h"
#include "shelf/shelf_state.h"

namespace qn::shelf {

inline constexpr uint16_t DISCOVERY_PORT = 53317;
inline constexpr uint16_t PORT_SEARCH_SPAN = 12;

// Puts a text on the clipboard; true once it is there. Called from connection threads.
using SetClipboardText = std::function<bool(std::string_view)>;
// Pauses the calling thread (a test moves its clock instead).
using Pause = std::function<void(std::chrono::milliseconds)>;

struct ReceiverOptions {
  std::string listen_ip = "0.0.0.0";
  std::chrono::milliseconds receive_timeout{30'000};
  std::chrono::milliseconds send_timeout{15'000};
  uint32_t max_connections = 32;
  uint32_t max_connections_per_address = 8;  // so one host trickling cannot shut the others out
  uint32_t max_requests = 128;               // per connection
  // A request head must be whole this long after its first byte.
  std::chrono::milliseconds head_deadline{30'000};
  // An upload that moves less than this in any window of its own fails.
  uint64_t min_upload_bytes = 30 * 1024;
  std::chrono::milliseconds upload_window{30'000};
};

// File names promised to the uploads of open sessions, behind their own lock so that the names of a
// large offer are found without holding the shelf.
class NamePromises {
 public:
  // A free name under `folder` for `relative` (disk and promises both checked), promised at once.
  // `search` carries what the names chosen so far for the same offer found.
  std::filesystem::path promise(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                const Clock& clock, NameSearch* search = nullptr);
  bool promised(const std::filesystem::path& path) const;
  void release(const std::filesystem::path& path);
  void release_session(const UploadSession& session);

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> names_;
};

// What the accept loop and every connection thread share.
struct ReceiverContext {
  std::string fingerprint;
  uint16_t port = 0;  // the bound port, announced in every own DeviceInfo
  SharedSettings settings;
  SharedState state;
  std::shared_ptr<const Clock> clock;
  SetClipboardText set_clipboard_text;
  ReceiverOptions options;
  std::atomic<uint32_t> active_connections{0};
  // Connections being served by remote address, behind their own lock.
  std::mutex per_address_mutex;
  std::unordered_map<std::string, uint32_t> per_address;
  NamePromises names;
  // Ends the accept loop's wait: raised for a stop and when a session opens (the loop then sweeps
  // once a second). None: the loop looks every 45 ms.
  std::shared_ptr<platform::Wakeup> accept_wake;
};

// The configured port, then the twelve above it (never past 65535), 53317 skipped; a configured
// 53317 starts at 53318.
std::vector<uint16_t> receiver_port_candidates(uint16_t configured);

// The first candidate that binds on `ip`, with its listener; nothing when none did.
std::unique_ptr<platform::TcpListener> bind_receiver_listener(platform::Network& network, const std::string& ip,
                                                              uint16_t configured);

// Ends the sessions nobody uploaded to for SESSION_IDLE_LIFETIME, with the progress they show and
// the names promised to them; true while sessions stay open. Done before every request and, while
// sessions are open, once a second by the accept loop.
bool sweep_idle_sessions(ReceiverContext& ctx);

// Serves one connection to its end, then closes it.
void handle_connection(ReceiverContext& ctx, std::unique_ptr<platform::TcpStream> stream);

// The accept loop, one turn at a time: waits for a connection or its wakeup, with no deadline while
// no session is open and one of a second while one is (the idle sessions are swept then); after an
// accept error it pauses 120 ms.
class AcceptLoop {
 public:
  AcceptLoop(std::shared_ptr<ReceiverContext> ctx, std::unique_ptr<platform::TcpListener> listener,
             std::shared_ptr<std::atomic<bool>> stop, Pause pause);
  // False once the stop flag is set (the listener is then closed).
  bool turn();
  void run();

 private:
  std::shared_ptr<ReceiverContext> ctx_;
  std::unique_ptr<platform::TcpListener> listener_;
  std::shared_ptr<std::atomic<bool>> stop_;
  Pause pause_;
  Instant last_sweep_{};
};

}  // namespace qn::shelf
