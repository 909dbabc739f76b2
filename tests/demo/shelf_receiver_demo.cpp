// The LAN shelf on its own: start_shelf with a configuration from the command line, the system's
// sockets and a clipboard that prints. For trying the receiver with a phone or another LocalSend
// peer, and for the receive benchmark (bench/shelf_receive.py). Prints "port N" once the receiver
// is bound (0 when no port could be), then one JSON line per notice and per clipboard text; ends
// when its standard input closes.
//
//   qn_shelf_receiver_demo [--port N] [--alias A] [--dir FOLDER] [--max-mb N]
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "app/config.h"
#include "base/json/writer.h"
#include "shelf/lan_shelf.h"

namespace {

std::mutex out_mutex;

void line(const std::string& kind, const std::string& text) {
  std::string json = "{\"" + kind + "\":";
  qn::json::append_string(json, text);
  json += "}\n";
  std::lock_guard lock(out_mutex);
  std::fputs(json.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  qn::app::AppConfig config;
  config.localsend_enabled = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--port") config.localsend_port = static_cast<uint16_t>(std::stoul(value));
    if (key == "--alias") config.localsend_alias = value;
    if (key == "--dir") config.localsend_save_dir = value;
    if (key == "--max-mb") config.localsend_max_mb = static_cast<uint32_t>(std::stoul(value));
  }
  qn::shelf::ShelfDeps deps;
  deps.clock = std::make_shared<qn::SystemClock>();
  deps.network = qn::platform::make_network();
  deps.folders = qn::platform::make_known_folders();
  deps.set_clipboard_text = [](std::string_view text) {
    line("clipboard", std::string(text));
    return true;
  };
  auto shelf = qn::shelf::start_shelf(config, std::move(deps));
  {
    std::lock_guard lock(out_mutex);
    std::printf("port %u\n", static_cast<unsigned>(shelf->port()));
    std::fflush(stdout);
  }
  std::thread([&] {
    for (;;) {
      if (auto notice = shelf->shelf_take_notice()) {
        if (auto* r = std::get_if<qn::shelf::ShelfReceivedNotice>(&*notice)) line("received", r->label);
        if (auto* r = std::get_if<qn::shelf::ShelfRejectedNotice>(&*notice)) line("rejected", r->sender);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }).detach();
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  std::fflush(stdout);
  std::_Exit(0);
}
