// The LAN shelf's sender on its own: the files given on the command line are staged as a drop would
// stage them and sent, the way a press on a device button sends them, to the LocalSend receiver at
// HOST:PORT (asked for its device record first, so no discovery is needed). For the send benchmark
// (bench/shelf_send.py). Prints one JSON line: the files sent and the seconds from the press to
// the outcome, or the failure the shelf reports.
//
//   qn_shelf_sender_demo --host H --port P FILE...
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/config.h"
#include "base/http.h"
#include "base/json/writer.h"
#include "shelf/lan_shelf.h"
#include "shelf/localsend.h"

namespace {

int fail(const std::string& why) {
  std::string json = "{\"error\":";
  qn::json::append_string(json, why);
  std::printf("%s}\n", json.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  uint16_t port = 53317;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--host" && i + 1 < argc) {
      host = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      port = static_cast<uint16_t>(std::stoul(argv[++i]));
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) return fail("no file to send");

  // The receiver's own record, over plain HTTP as the bench's receiver speaks it.
  auto client = qn::http::make_curl_client({.timeout = std::chrono::seconds(5), .allow_plain_http = true});
  const std::string base = "http://" + host + ":" + std::to_string(port);
  auto answer = qn::http::fetch(*client, {.url = base + "/api/localsend/v2/info"}, 64 * 1024);
  if (!answer) return fail("the receiver's record could not be read");
  auto info = qn::shelf::parse_device_info(answer->body.bytes);
  if (!info) return fail("the receiver's record is not a device record");

  qn::app::AppConfig config;
  config.localsend_enabled = true;
  config.localsend_alias = "Bench Cubby";
  qn::shelf::ShelfDeps deps;
  deps.clock = std::make_shared<qn::SystemClock>();
  deps.network = qn::platform::make_network();
  deps.folders = qn::platform::make_known_folders();
  auto shelf = qn::shelf::start_shelf(config, std::move(deps));
  qn::shelf::LanPeer peer;
  peer.fingerprint = info->fingerprint;
  peer.alias = info->alias;
  peer.protocol = info->protocol.empty() ? "http" : info->protocol;
  peer.ip = host;
  peer.port = port;
  peer.last_seen = qn::Instant::max();
  shelf->state()->write([&](qn::shelf::ShelfState& st) { st.peers[peer.fingerprint] = peer; });
  shelf->shelf_stage_files(files);

  const auto started = std::chrono::steady_clock::now();
  shelf->shelf_send_to_device(peer.fingerprint);
  for (;;) {
    if (auto notice = shelf->shelf_take_notice()) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (auto* sent = std::get_if<qn::shelf::ShelfSentNotice>(&*notice)) {
        std::printf("{\"sent\":%llu,\"seconds\":%.4f}\n", static_cast<unsigned long long>(sent->count), seconds);
        std::fflush(stdout);
        std::_Exit(0);
      }
      if (auto* error = std::get_if<qn::shelf::ShelfErrorNotice>(&*notice)) {
        fail(error->msg);
        std::fflush(stdout);
        std::_Exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
