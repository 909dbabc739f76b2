// The socket layer on loopback; the multicast socket inside a network namespace of the test's own.
#include "platform/net.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/net_namespace.h"

namespace qn::platform {
namespace {

using std::chrono::milliseconds;

// Both ends of one loopback connection and the listener that made it; a member is null where its
// step failed.
struct Pair {
  std::unique_ptr<TcpListener> listener;
  std::unique_ptr<TcpStream> client, server;
};

// Runs on one thread: the kernel completes the handshake into the listener's backlog, so
// connecting returns before accept is called. A function that returns a value cannot use ASSERT,
// so callers must check the pointers they use.
Pair connected(Network& net) {
  Pair p;
  // Port 0 lets the kernel pick a free port, which the client then asks the listener for.
  auto listener = net.listen_tcp("127.0.0.1", 0, 4);
  EXPECT_TRUE(listener);
  if (!listener) return p;
  p.listener = std::move(*listener);
  auto client = net.connect_tcp({"127.0.0.1", p.listener->port()}, milliseconds(2000));
  EXPECT_TRUE(client);
  auto server = p.listener->accept(milliseconds(2000));
  EXPECT_TRUE(server);
  if (client) p.client = std::move(*client);
  if (server) p.server = std::move(*server);
  return p;
}

TEST(Net, StreamsCarryBytesBothWaysAndKnowTheirPeer) {
  auto net = make_network();
  Pair p = connected(*net);
  ASSERT_TRUE(p.client && p.server);
  ASSERT_TRUE(p.client->write_all(std::string_view("hello")));
  char buf[16];
  auto n = p.server->read(buf);
  ASSERT_TRUE(n);
  // The buffer is not terminated, so the count from the read sets the length.
  EXPECT_EQ(std::string(buf, *n), "hello");
  auto peer = p.server->peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->ip, "127.0.0.1");
  p.client.reset();
  n = p.server->read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u) << "the end of the stream once the peer closed";
}

TEST(Net, AcceptWithNothingWaitingWouldBlock) {
  auto net = make_network();
  auto listener = net->listen_tcp("127.0.0.1", 0, 4);
  ASSERT_TRUE(listener);
  // A zero wait returns at once, and its error kind differs from the TimedOut of a read that
  // waited.
  auto none = (*listener)->accept(milliseconds(0));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, NetErrorKind::WouldBlock);
}

TEST(Net, APortInUseIsRefused) {
  auto net = make_network();
  auto first = net->listen_tcp("127.0.0.1", 0, 4);
  ASSERT_TRUE(first);
  // `first` must still be alive here, as it is what holds the port.
  EXPECT_FALSE(net->listen_tcp("127.0.0.1", (*first)->port(), 4));
}

TEST(Net, AReadTimesOut) {
  auto net = make_network();
  Pair p = connected(*net);
  ASSERT_TRUE(p.server);
  ASSERT_TRUE(p.server->set_timeouts(milliseconds(20), milliseconds(20)));
  char buf[4];
  // The client stays open in `p` and sends nothing; were it closed, the read would report the end
  // of the stream instead of timing out.
  auto n = p.server->read(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind, NetErrorKind::TimedOut);
}

// A plain write to a closed connection can raise SIGPIPE, which would end the whole test program.
TEST(Net, WritingToAPeerThatWentAwayIsAnErrorNotASignal) {
  auto net = make_network();
  Pair p = connected(*net);
  ASSERT_TRUE(p.server);
  p.client.reset();
  const std::string block(64 * 1024, 'x');
  bool failed = false;
  // The first writes may still be taken by the kernel; the peer's reset makes a later one fail.
  for (int i = 0; i < 100 && !failed; ++i) failed = !p.server->write_all(block);
  EXPECT_TRUE(failed);
}

TEST(Net, MulticastDatagramsAndOversizeOnes) {
  // The body reports by returning text, empty for success, which the check at the end compares.
  const std::string failure = qn::test::in_private_network([]() -> std::string {
    auto net = make_network();
    auto a = net->open_multicast("224.0.0.167", 53317);
    auto b = net->open_multicast("224.0.0.167", 53317);  // the port is shared
    if (!a || !b) return "no multicast socket";
    if (!(*a)->send_to(std::string_view("ping"), {"224.0.0.167", 53317})) return "send failed";
    char buf[8];
    // The sender is in the list too: it must hear its own datagram.
    for (auto* s : {a->get(), b->get()}) {
      auto d = s->receive(buf, milliseconds(2000));
      if (!d || std::string(buf, d->size) != "ping") return "a member did not hear the datagram";
      if (d->from.ip != "127.0.0.1" || d->from.port != 53317) return "wrong source " + d->from.ip;
    }
    // 22 bytes against a buffer of 8.
    if (!(*a)->send_to(std::string_view("much longer than eight"), {"224.0.0.167", 53317})) return "send failed";
    auto big = (*b)->receive(buf, milliseconds(2000));
    if (big || big.error().kind != NetErrorKind::Oversize) return "an oversize datagram was not told";
    // The zero wait shows that the failed receive also took the datagram off the queue; left
    // there, it would be reported again.
    auto nothing = (*b)->receive(buf, milliseconds(0));
    if (nothing || nothing.error().kind != NetErrorKind::WouldBlock) return "the oversize datagram stayed";
    return "";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace qn::platform
