// The whole shelf on real sockets, each test inside a network namespace of its own with loopback
// alone: ports, the multicast group and the peers there are the test's.
#include "shelf/lan_shelf.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/config.h"
#include "loopback_client.h"
#include "platform/fake/fake_known_folders.h"
#include "receiver_fixture.h"
#include "shelf/localsend.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

namespace qn::shelf {
namespace {

using std::chrono::milliseconds;
using test::eventually;

// Holds TCP ports on 0.0.0.0 (closed with the object).
struct TakenPorts {
  explicit TakenPorts(std::initializer_list<uint16_t> ports) {
    for (uint16_t p : ports) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(p);
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      // ok can only go from true to false: after one failure the && skips bind and listen for the
      // later ports, so a single look at it after construction covers the whole list.
      ok = ok && fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
      fds.push_back(fd);
    }
  }
  ~TakenPorts() {
    for (int fd : fds) ::close(fd);
  }
  std::vector<int> fds;
  bool ok = true;
};

// Starts a shelf on the real network layer and clock, so it belongs inside a private network. No
// clipboard function is set, and no test here offers a text.
std::unique_ptr<LanShelf> start(const app::AppConfig& config, const std::filesystem::path& docs) {
  auto folders = std::make_shared<platform::FakeKnownFolders>();
  folders->docs = docs;
  ShelfDeps deps;
  deps.clock = std::make_shared<SystemClock>();
  deps.network = platform::make_network();
  deps.folders = folders;
  return start_shelf(config, std::move(deps));
}

size_t threads() {
  size_t n = 0;
  // /proc/self/task holds one entry for each thread of the process, so the number of entries is
  // the number of threads.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(LanShelfPorts, TheSearchSkipsTakenPortsAndTheDiscoveryPort) {
  struct Case {
    uint16_t configured;
    std::initializer_list<uint16_t> taken;
    uint16_t bound;
  };
  // In turn: a free port is taken as configured; 53318 and 53319 are busy, so 53320; the discovery
  // port 53317 itself is passed over for 53318; 53310 to 53316 are busy and 53317 is passed over
  // again, so 53318; nothing follows 65535, so no port is bound and port() is 0.
  const Case cases[] = {
      {53318, {}, 53318},  {53318, {53318, 53319}, 53320},
      {53317, {}, 53318},  {53310, {53310, 53311, 53312, 53313, 53314, 53315, 53316}, 53318},
      {65535, {65535}, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a network of its own, so no port held in one case can disturb the next.
    const std::string failure = qn::test::in_private_network([&]() -> std::string {
      TakenPorts taken(c.taken);
      if (!taken.ok) return "could not take the test's ports";
      qn::test::TempDir dir;
      app::AppConfig config;
      config.localsend_port = c.configured;
      const size_t before = threads();
      auto shelf = start(config, dir.path());
      if (shelf->port() != c.bound) return fmt::format("bound {} instead of {}", shelf->port(), c.bound);
      if (shelf->shelf_snapshot().port != c.bound) return "the snapshot has another port";
      // Without a port there is no receiver, and the shelf must not have started threads for one;
      // the count taken before the start would show them.
      if (c.bound == 0) return threads() == before ? "" : "threads started without a receiver";
      // The port every own DeviceInfo carries is the bound one.
      shelf->settings()->write([](ShelfSettings& s) { s.enabled = true; });
      // The shelf was started with the setting off, and a disabled shelf closes connections
      // unanswered, so the write above has to come before this connect.
      auto client = qn::test::LoopbackClient::connect(c.bound);
      if (!client || !client->send("GET /api/localsend/v2/info HTTP/1.1\r\n\r\n")) return "no connection";
      auto reply = client->reply();
      auto info = reply ? parse_device_info(reply->body) : std::nullopt;
      if (!info || info->port != c.bound) return "the info route announces another port";
      return "";
    });
    EXPECT_EQ(failure, "") << "configured " << c.configured;
  }
}

TEST(LanShelfPorts, ALaterPortSettingDoesNotMoveTheListener) {
  const std::string failure = qn::test::in_private_network([]() -> std::string {
    qn::test::TempDir dir;
    app::AppConfig config;
    auto shelf = start(config, dir.path());
    config.localsend_port = 60000;
    shelf->shelf_apply_settings(config);
    // The default configuration binds 53318, and port() must still report it after the settings
    // say 60000.
    return shelf->port() == 53318 ? "" : "the listener moved";
  });
  EXPECT_EQ(failure, "");
}

// A plain multicast listener of the test's own on the discovery port.
struct GroupListener {
  GroupListener() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The option has to be set before the bind: the shelf opens a socket on this same port later,
    // and Linux lets two sockets share it only when both carry the option.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53317);
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // The interface field stays zero, which leaves the choice of interface to the kernel.
    ip_mreq m{};
    ::inet_pton(AF_INET, "224.0.0.167", &m.imr_multiaddr);
    ok = ok && ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
    // Bounds each next() at three seconds, so a shelf that sends nothing gives an empty result
    // instead of blocking the test.
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~GroupListener() { ::close(fd); }
  std::optional<std::string> next() {
    // A datagram longer than this buffer would be cut off without an error.
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }
  bool send(const std::string& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53317);
    ::inet_pton(AF_INET, "224.0.0.167", &to.sin_addr);
    return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }
  int fd = -1;
  bool ok = false;
};

TEST(LanShelfDiscovery, AnnouncesOnTheGroupLearnsPeersAndAnswersThem) {
  const std::string failure = qn::test::in_private_network([]() -> std::string {
    // The listener joins before the shelf starts; the other way round the first announcement could
    // go out with nobody to hear it.
    GroupListener group;
    if (!group.ok) return "no multicast listener";
    qn::test::TempDir dir;
    app::AppConfig config;
    config.localsend_enabled = true;
    config.localsend_alias = "Desk";
    auto shelf = start(config, dir.path());
    const DeviceInfo own = own_device_info("Desk", shelf->fingerprint(), shelf->port(), true);
    // The shelf must announce itself at least twice, each time with the same record and the
    // announce flag set.
    for (int i = 0; i < 2; ++i) {
      auto d = group.next();
      if (!d || parse_device_info(*d) != own) return "announcement " + std::to_string(i) + " missing or wrong";
    }
    // The last field is the announce flag: true asks those who hear it to answer, which the next
    // part of the test waits for.
    const DeviceInfo phone{"Phone", "2.1", "", "mobile", "fp-phone", 53317, "http", false, true};
    if (!group.send(device_info_json(phone))) return "could not announce the phone";
    // The looped-back copy of our own datagram comes first, then the shelf's answer.
    for (int i = 0; i < 4; ++i) {
      auto d = group.next();
      if (!d) return "no answer";
      auto info = parse_device_info(*d);
      if (info && info->fingerprint == shelf->fingerprint()) {
        // An answer that announced would itself call for answers, and two devices could go on
        // answering each other.
        if (info->announce != std::optional<bool>(false)) return "the answer must not announce";
        break;
      }
      // Any other datagram, such as the listener's own copy, uses up a round; the fourth without
      // an answer is a failure.
      if (i == 3) return "no answer from the shelf";
    }
    // The record names no address, so the ip must come from where the datagram was sent. Exactly
    // one peer also shows that the shelf has not listed itself.
    const bool learned = eventually([&] {
      auto peers = shelf->shelf_snapshot().peers;
      return peers.size() == 1 && peers[0].alias == "Phone" && peers[0].ip == "127.0.0.1";
    });
    if (learned) return "";
    std::string seen;
    for (const LanPeer& p : shelf->shelf_snapshot().peers) seen += " " + p.alias + "@" + p.ip;
    return "the phone was not recorded; peers:" + seen;
  });
  EXPECT_EQ(failure, "");
}

// Without SO_REUSEADDR a bind fails while any socket holds the discovery port.
// Whether a UDP socket of this network is bound to the discovery port, read from the kernel's
// table rather than by binding the port: a probe that held the port even for a moment could be
// what makes the shelf's own bind fail.
bool discovery_port_bound() {
  std::ifstream table("/proc/self/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    // The second column is address and port in hexadecimal, as in `00000000:D045`: 0xD045 is 13 *
    // 4096 + 4 * 16 + 5 = 53317. The table covers IPv4 sockets.
    fields >> slot >> local;
    if (local.size() > 5 && local.ends_with(":D045")) return true;  // 53317
  }
  return false;
}

TEST(LanShelfDiscovery, TheDiscoverySocketWaitsForTheShelfToBeEnabled) {
  const std::string failure = qn::test::in_private_network([]() -> std::string {
    qn::test::TempDir dir;
    app::AppConfig config;  // localsend_enabled is off by default
    const size_t before = threads();
    auto shelf = start(config, dir.path());
    // Two threads run even while the shelf is disabled. Waiting for them first gives the next
    // check its meaning: before they run, a missing socket would prove nothing.
    if (!eventually([&] { return threads() == before + 2; })) return "the loops did not start";
    if (discovery_port_bound()) return "a disabled shelf holds the discovery port";
    config.localsend_enabled = true;
    shelf->shelf_apply_settings(config);
    // Polled, because the socket may be opened on another thread some time after the settings were
    // applied.
    return eventually([] { return discovery_port_bound(); }) ? "" : "enabling did not open the socket";
  });
  EXPECT_EQ(failure, "");
}

TEST(LanShelf, DroppingTheShelfEndsItsThreads) {
  const std::string failure = qn::test::in_private_network([]() -> std::string {
    qn::test::TempDir dir;
    app::AppConfig config;
    config.localsend_enabled = true;
    const size_t before = threads();
    {
      auto shelf = start(config, dir.path());
      // Both threads must be seen running before the shelf is dropped; otherwise the count at the
      // end could match simply because they had not started yet.
      if (!eventually([&] { return threads() == before + 2; })) return "the two loops did not start";
    }
    // The shelf was destroyed at the closing brace. The count is polled because the kernel may
    // list a finished thread for a moment longer.
    return eventually([&] { return threads() == before; }) ? "" : "threads left behind";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace qn::shelf
