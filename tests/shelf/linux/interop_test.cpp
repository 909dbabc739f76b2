// The shelf with the shelf enabled against two LocalSend v2 peers that share no code with it, inside
// a network namespace with loopback alone: the independent JavaScript implementation from the npm
// registry (installed by scripts/setup) and the test tree's own Python peer. Each discovers the
// running shelf and sends it a file and a text, and both land.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/config.h"
#include "base/json/value.h"
#include "platform/fake/fake_known_folders.h"
#include "receiver_fixture.h"
#include "shelf/lan_shelf.h"
#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

namespace qn::shelf {
namespace {

namespace fs = std::filesystem;
using test::eventually;

// Where scripts/setup puts the npm peer; QN_LOCALSEND_PEER names another.
fs::path npm_peer() {
  // A path given in the variable is returned without a look at whether it exists; the ASSERT at
  // the head of the npm test reports a wrong one by name.
  if (const char* p = std::getenv("QN_LOCALSEND_PEER")) return p;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/root") / ".cache/quartznook/npm-peers/node_modules/.bin/localsend";
}

const fs::path PY_PEER = fs::path(QN_SOURCE_DIR) / "tests/shelf/peer/localsend_peer.py";

// The JSON value that a program printed after its own chatter: from the first "[" on.
std::optional<json::Value> json_tail(const std::string& output) {
  const size_t start = output.find('[');
  // The last "]" ends the slice, so words printed after the array are dropped as well: `found 1
  // [{"port":53318}] done` leaves `[{"port":53318}]`. A bracket in the chatter before the array
  // would become part of the slice.
  const size_t end = output.rfind(']');
  if (start == std::string::npos || end == std::string::npos || end < start) return std::nullopt;
  auto doc = json::parse(std::string_view(output).substr(start, end - start + 1));
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// Whether a device list holds the shelf, by alias, fingerprint and port.
bool lists(const json::Value& devices, const LanShelf& shelf) {
  for (const json::Value& d : devices.items) {
    // These start afresh for each device, so an entry that lacks a field cannot pass with the
    // value of the entry before it.
    std::string alias, fingerprint;
    uint64_t port = 0;
    for (const json::Member& m : d.members) {
      if (m.key == "alias") alias = m.value.text;
      if (m.key == "fingerprint") fingerprint = m.value.text;
      if (m.key == "port") port = m.value.magnitude;
    }
    if (alias == "Desk" && fingerprint == shelf.fingerprint() && port == shelf.port()) return true;
  }
  return false;
}

// An enabled shelf on real sockets, with its documents folder in a temporary directory and a list
// of texts for its clipboard. It has to be built inside the private network, because the
// constructor starts the shelf on whatever network it finds.
struct RunningShelf {
  RunningShelf() {
    folders->docs = dir.path();
    app::AppConfig config;
    config.localsend_enabled = true;
    config.localsend_alias = "Desk";
    ShelfDeps deps;
    deps.clock = std::make_shared<SystemClock>();
    deps.network = platform::make_network();
    deps.folders = folders;
    // The function holds its own reference to the clipboard record and takes its lock, since the
    // shelf may call it from threads of its own while the test reads the list.
    deps.set_clipboard_text = [clip = clipboard](std::string_view text) {
      std::lock_guard lock(clip->mutex);
      clip->texts.emplace_back(text);
      return true;
    };
    shelf = start_shelf(config, std::move(deps));
  }
  fs::path in() const { return dir.path() / "Cubby"; }
  // The content is read back from the path that the item names, so both the shelf's record and the
  // file on disk must be right. It is polled because the item may appear only after the sender has
  // ended.
  bool holds_item(const std::string& name, const std::string& content) {
    return eventually([&] {
      for (const ShelfItem& item : shelf->shelf_snapshot().items) {
        if (item.name == name && test::read_file(item.path) == content) return true;
      }
      return false;
    });
  }
  bool clipboard_has(const std::string& text) {
    return eventually([&] {
      for (const std::string& t : clipboard->copy()) {
        if (t == text) return true;
      }
      return false;
    });
  }

  // Members are destroyed in reverse order, so the shelf, declared last, is gone before the
  // clipboard record and the folder it writes to.
  qn::test::TempDir dir;
  std::shared_ptr<platform::FakeKnownFolders> folders = std::make_shared<platform::FakeKnownFolders>();
  std::shared_ptr<test::Clipboard> clipboard = std::make_shared<test::Clipboard>();
  std::unique_ptr<LanShelf> shelf;
};

std::string write_file(const fs::path& p, const std::string& content) {
  // The stream is a temporary and is closed at the end of this statement, so a peer started
  // afterwards reads the whole file.
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string binary_content() {
  std::string s;
  for (int i = 0; i < 300'000; ++i) s += static_cast<char>((i * 7919) & 0xff);
  return s;
}

TEST(Interop, TheNpmLocalSendPeerDiscoversTheShelfAndSendsAFileAndAText) {
  const fs::path peer = npm_peer();
  ASSERT_TRUE(fs::exists(peer)) << peer << " is missing: scripts/setup installs it";
  // The body hands back its first failure as text, empty for success, and the EXPECT after it
  // makes that the test's result.
  const std::string failure = qn::test::in_private_network([&]() -> std::string {
    RunningShelf rx;
    const std::string port = std::to_string(rx.shelf->port());

    std::string out;
    if (qn::test::ChildProcess::run_with_output({peer.string(), "discover", "--json", "--timeout", "2"}, out) != 0) {
      return "discover failed: " + out;
    }
    auto devices = json_tail(out);
    if (!devices || !lists(*devices, *rx.shelf)) return "the peer did not discover the shelf: " + out;
    // Discovery has to work both ways: the peer has listed the shelf, and now the shelf must list
    // the peer under the alias the peer gives itself.
    const bool heard_back = eventually([&] {
      for (const LanPeer& p : rx.shelf->shelf_snapshot().peers) {
        if (p.alias == "TS Scanner") return true;
      }
      return false;
    });
    if (!heard_back) return "the shelf did not learn the peer";

    const std::string blob = binary_content();
    // The source lies beside the receive folder, not in it, so it cannot occupy the name that the
    // arriving file is to get.
    const std::string blob_path = write_file(rx.dir.path() / "blob.bin", blob);
    // Cleared so that a failure text shows this command's output alone.
    out.clear();
    if (qn::test::ChildProcess::run_with_output({peer.string(), "send", "127.0.0.1", blob_path, "--port", port}, out) !=
        0) {
      return "sending the file failed: " + out;
    }
    if (!rx.holds_item("blob.bin", blob)) return "the file did not land: " + out;

    // This peer sends texts as small text files; one alone goes to the clipboard.
    const std::string note_path = write_file(rx.dir.path() / "note.txt", "  hello from node\n");
    out.clear();
    if (qn::test::ChildProcess::run_with_output({peer.string(), "send", "127.0.0.1", note_path, "--port", port}, out) !=
        0) {
      return "sending the text failed: " + out;
    }
    if (!rx.holds_item("note.txt", "  hello from node\n")) return "the text did not land: " + out;
    // The file on the shelf keeps the bytes as sent, while the clipboard text has lost the two
    // leading spaces and the line end.
    if (!rx.clipboard_has("hello from node")) return "the text is not on the clipboard";
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST(Interop, ThePythonPeerDiscoversTheShelfAndSendsATextMessageAndAFile) {
  const std::string failure = qn::test::in_private_network([&]() -> std::string {
    RunningShelf rx;
    const std::string port = std::to_string(rx.shelf->port());
    std::string out;
    if (qn::test::ChildProcess::run_with_output({"python3", PY_PEER.string(), "discover", "--timeout", "1"}, out) !=
        0) {
      return "discover failed: " + out;
    }
    auto devices = json_tail(out);
    if (!devices || !lists(*devices, *rx.shelf)) return "the peer did not discover the shelf: " + out;

    out.clear();
    if (qn::test::ChildProcess::run_with_output(
            {"python3", PY_PEER.string(), "send-text", "--port", port, "Halo dari Python"}, out) != 0) {
      return "the text message was refused: " + out;
    }
    if (!rx.clipboard_has("Halo dari Python")) return "the text message is not on the clipboard";
    // One snapshot is enough here, as the peer has already ended with success. The newest item
    // comes first, so the text is at index 0.
    const ShelfSnapshot snap = rx.shelf->shelf_snapshot();
    if (snap.items.empty() || snap.items[0].text != "Halo dari Python") return "the text message is not on the shelf";

    const std::string blob = binary_content();
    const std::string blob_path = write_file(rx.dir.path() / "data.bin", blob);
    out.clear();
    // The offered name carries a folder: the item on the shelf is called `data.bin` alone, while
    // the file lies in `Album` under the receive folder, which the last line of the body checks.
    if (qn::test::ChildProcess::run_with_output(
            {"python3", PY_PEER.string(), "send-file", "--port", port, "--name", "Album/data.bin", blob_path}, out) !=
        0) {
      return "the file was refused: " + out;
    }
    if (!rx.holds_item("data.bin", blob)) return "the file did not land";
    return test::read_file(rx.in() / "Album" / "data.bin") == blob ? "" : "the file is not in its folder";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace qn::shelf
