// The built program's shelf end to end, inside a network namespace with loopback alone: files
// dropped on the running notch by an XDND drop source of the test's own are staged and shown on the
// shelf page; the independent LocalSend implementation from the npm registry (installed by
// scripts/setup), receiving, shows up as a device; a press on it sends the files, which it stores
// whole; and a file it sends to the shelf, dragged out of the notch onto a drop target of the
// test's own, arrives there as its path.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/http.h"
#include "program_on_xvfb.h"
#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"
#include "support/xdnd_peer.h"

namespace qn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where scripts/setup puts the npm peer; QN_LOCALSEND_PEER names another.
fs::path npm_peer() {
  if (const char* p = std::getenv("QN_LOCALSEND_PEER")) return p;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/root") / ".cache/quartznook/npm-peers/node_modules/.bin/localsend";
}

std::string content_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string binary_content(size_t n, int salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919 + static_cast<size_t>(salt)) & 0xff);
  return s;
}

// A file's URI as a file manager puts it in a drop.
std::string file_uri(const fs::path& path) { return "file://" + http::percent_encode(path.string(), "/"); }

// The first file called `name` anywhere under `dir`.
std::optional<fs::path> find_file(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().filename() == name) return it->path();
  }
  return std::nullopt;
}

// The open panel on the 1920-wide screen: the window's corner at x 680, the page's left edge 18 px
// inside the panel's (x 748).
constexpr int WINDOW_X = 680;
constexpr int STAGED_TITLE_X = WINDOW_X + 96, STAGED_TITLE_Y = 46;   // "Kirim: ..." on the staged card
constexpr int DEVICE_ALIAS_X = WINDOW_X + 104, DEVICE_ALIAS_Y = 89;  // the first device button's alias
constexpr int DEVICE_BUTTON_X = WINDOW_X + 150, DEVICE_BUTTON_Y = 100;
constexpr int FIRST_TILE_X = WINDOW_X + 112, FIRST_TILE_Y = 80;  // away from its remove mark

class ShelfEndToEnd : public ProgramOnXvfb {
 protected:
  // Only the shelf's page, the shelf on, received files into a folder of the test's.
  void write_config() {
    fs::create_directories(config_dir());
    std::ofstream(config_file()) << R"({"hover_delay_ms": 0, "localsend_enabled": true, "localsend_alias": "Desk", )"
                                 << R"("localsend_save_dir": ")" << inbox().string() << R"(", "pages": [)"
                                 << R"({"id": "Shelf", "enabled": true}, {"id": "ClockCalendar", "enabled": false},)"
                                 << R"({"id": "Media", "enabled": false}, {"id": "Prayer", "enabled": false},)"
                                 << R"({"id": "Timer", "enabled": false}, {"id": "OrvexAi", "enabled": false}]})";
  }
  fs::path inbox() const { return home_.path() / "inbox"; }
  fs::path outbox() const { return home_.path() / "outbox"; }
  fs::path peer_store() const { return home_.path() / "peer-received"; }
  int white_pixels(int x, int y, int w, int h) { return count_pixels(x, y, w, h, is_near_white); }
  void screenshot(const std::string& name) {
    (void)save_notch_screenshot(fs::path(QN_BINARY_DIR) / "screenshots" / ("shelf_" + name + ".png"));
  }
  bool run_xdotool(std::vector<std::string> args) { return xdotool(std::move(args)) == 0; }
};

TEST_F(ShelfEndToEnd, DroppedFilesGoToALocalSendPeerAndAReceivedFileIsDraggedOut) {
  const fs::path peer = npm_peer();
  ASSERT_TRUE(fs::exists(peer)) << peer << " is missing: scripts/setup installs it";
  write_config();
  fs::create_directories(outbox());
  const std::string photo = binary_content(300'000, 1), notes = "rapat jam 10\n";
  std::ofstream(outbox() / "foto liburan.jpg", std::ios::binary) << photo;
  std::ofstream(outbox() / "catatan.txt", std::ios::binary) << notes;
  setenv("DISPLAY", xvfb_->display.c_str(), 1);  // for xdotool and the screenshots

  const std::string failure = in_private_network([&]() -> std::string {
    std::vector<pid_t> mine;
    auto stop_all = [&] {
      for (const pid_t pid : mine) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      mine.clear();
    };
    auto fail = [&](std::string why) {
      stop_all();
      return why;
    };
    // Its chatter goes nowhere; what it stored is what counts.
    const pid_t receiver = spawn_with_env({"sh", "-c", "exec \"$0\" \"$@\" >/dev/null 2>&1", peer.string(), "receive",
                                           "--autoAccept", "--alias", "NpmPeer", "--saveDir", peer_store().string()},
                                          {});
    mine.push_back(receiver);
    mine.push_back(start({"--silent"}));
    if (!eventually([&] { return x("xwininfo -name 'quartzNook Notch'").find("IsViewable") != std::string::npos; })) {
      return fail("the notch never showed");
    }

    // A file manager's drag: the button goes down over the notch, which opens on the shelf page,
    // and the files are let go over the open panel.
    if (!run_xdotool({"mousemove", "960", "12", "mousedown", "1"})) return fail("xdotool failed");
    XdndDrop drop;
    const std::string list =
        file_uri(outbox() / "foto liburan.jpg") + "\r\n" + file_uri(outbox() / "catatan.txt") + "\r\n";
    if (!eventually([&] {
          drop = xdnd_drop_at(xvfb_->display, 960, 100, list, {"text/uri-list"}, 3s);
          return drop.found;
        })) {
      return fail("the open panel never took a drop");
    }
    run_xdotool({"mouseup", "1"});
    if (!drop.accepted || !drop.list_asked || !drop.finished_taken) return fail("the notch did not take the files");
    if (!eventually([&] { return white_pixels(STAGED_TITLE_X, STAGED_TITLE_Y, 200, 14) > 20; })) {
      screenshot("drop_not_shown");
      return fail("the staged files are not on the shelf page");
    }
    if (!eventually([&] { return white_pixels(DEVICE_ALIAS_X, DEVICE_ALIAS_Y, 110, 14) > 20; }, 30s)) {
      screenshot("no_device");
      return fail("the LocalSend peer never showed up as a device");
    }
    screenshot("staged_with_device");

    // A press on the device sends the files; the peer stores them whole.
    if (!run_xdotool({"mousemove", std::to_string(DEVICE_BUTTON_X), std::to_string(DEVICE_BUTTON_Y)})) {
      return fail("xdotool failed");
    }
    std::this_thread::sleep_for(120ms);  // the window takes the pointer's arrival in before the press
    run_xdotool({"click", "1"});
    const bool stored = eventually([&] {
      const auto got_photo = find_file(peer_store(), "foto liburan.jpg");
      const auto got_notes = find_file(peer_store(), "catatan.txt");
      return got_photo && got_notes && content_of(*got_photo) == photo && content_of(*got_notes) == notes;
    });
    if (!stored) {
      screenshot("not_sent");
      return fail("the peer did not store both files whole");
    }
    // Sent: the staged card is gone.
    if (!eventually([&] { return white_pixels(STAGED_TITLE_X, STAGED_TITLE_Y, 200, 14) == 0; })) {
      return fail("the staged card stayed after the send");
    }

    // The peer sends a file of its own to the shelf; it becomes the first tile.
    kill(receiver, SIGKILL);
    waitpid(receiver, nullptr, 0);
    mine.erase(mine.begin());
    const std::string blob = binary_content(120'000, 2);
    std::ofstream(outbox() / "dari-hp.bin", std::ios::binary) << blob;
    std::string out;
    if (ChildProcess::run_with_output(
            {peer.string(), "send", "127.0.0.1", (outbox() / "dari-hp.bin").string(), "--port", "53318"}, out) != 0) {
      return fail("the peer could not send to the shelf: " + out);
    }
    if (!eventually([&] { return content_of(inbox() / "dari-hp.bin") == blob; })) return fail("the file did not land");
    if (!eventually([&] { return white_pixels(WINDOW_X + 92, 112, 68, 12) > 10; })) {
      screenshot("no_tile");
      return fail("the received file shows no tile");
    }
    screenshot("received_tile");

    // Dragged out of the notch onto the test's drop target, it arrives there as its path.
    XdndTarget target(xvfb_->display, 300, 400, 400, 300);
    if (!target.ok()) return fail("no drop target");
    run_xdotool({"mousemove", std::to_string(FIRST_TILE_X), std::to_string(FIRST_TILE_Y)});
    std::this_thread::sleep_for(120ms);
    run_xdotool({"mousedown", "1", "mousemove", std::to_string(FIRST_TILE_X + 10), std::to_string(FIRST_TILE_Y + 4)});
    run_xdotool({"mousemove", "400", "480", "mousemove", "500", "550"});
    if (!eventually([&] { return target.positions() > 0; })) {
      run_xdotool({"mouseup", "1"});
      return fail("the drag never reached the target");
    }
    run_xdotool({"mouseup", "1"});
    if (!eventually([&] { return target.received().has_value(); })) return fail("the target got nothing");
    const std::string expected = file_uri(inbox() / "dari-hp.bin") + "\r\n";
    if (target.received() != expected)
      return fail("the target got " + target.received().value_or("") + ", not " + expected);
    stop_all();
    return "";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace qn::test
