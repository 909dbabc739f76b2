/*
 * Checks how the shelf announces itself on the LAN, records the peers it hears and answers them,
 * on a test clock instead of real waiting. Each test builds a Rig, feeds it datagrams or settings
 * changes and calls turn. The outcome is read from the datagrams the fake socket kept, their send
 * times and the shared peer record. The first turn of an enabled shelf sends a pair of
 * announcements, so many tests take it first and count from two.
 */
#include "shelf/discovery.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_net.h"
#include "shelf/localsend.h"

namespace qn::shelf {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* OWN = "qn00000000000000000000self";

std::string peer_json(std::string_view fp, std::optional<bool> announce, std::string_view alias = "Phone",
                      uint16_t port = 53317) {
  return device_info_json(
      DeviceInfo{std::string(alias), "2.1", "Pixel", "mobile", std::string(fp), port, "https", false, announce});
}

// Discovery turned by hand on a scripted socket and a test clock: waits and pauses move the clock.
// With `with_wakeup` it waits on the socket and a wakeup as the shelf's thread does; without one it
// looks every 65 ms.
struct Rig {
  // The raw socket pointer is taken before Discovery gets the socket and is good only while
  // discovery lives. The send hook captures this, so a Rig must stay where it was built.
  explicit Rig(bool with_wakeup = false) {
    auto s = std::make_unique<platform::FakeUdpSocket>();
    socket = s.get();
    // A timed wait moves the clock by its length; an endless one has no length to add, so the
    // clock stands still.
    socket->on_idle_wait = [c = clock](milliseconds d) {
      if (d != platform::WAIT_FOREVER) c->advance(d);
    };
    socket->on_send = [this](const platform::FakeUdpSocket::Sent&) { sent_at.push_back(clock->now()); };
    if (with_wakeup) wake = std::make_shared<platform::FakeWakeup>();
    // 53320 differs from the port 53318 in the settings, so a test can see which of the two is
    // announced. Without a wakeup, wake is null here.
    DiscoveryContext ctx{OWN,          53320, settings, state,
                         announce_now, stop,  clock,    [c = clock](milliseconds d) {
                           c->advance(d); },
                         {},           wake};
    discovery = std::make_unique<Discovery>(std::move(ctx), std::move(s));
  }
  std::optional<DeviceInfo> sent(size_t i) const { return parse_device_info(socket->sent.at(i).bytes); }
  void turns(int n) {
    for (int i = 0; i < n; ++i) discovery->turn();
  }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  SharedSettings settings = make_shared_record<ShelfSettings>(ShelfSettings{"Cubby", "/in", 250, 53318, true});
  SharedState state = make_shared_record<ShelfState>();
  std::shared_ptr<std::atomic<bool>> announce_now = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  platform::FakeUdpSocket* socket = nullptr;
  std::shared_ptr<platform::FakeWakeup> wake;
  std::vector<Instant> sent_at;
  std::unique_ptr<Discovery> discovery;
};

TEST(Discovery, FirstTurnAnnouncesTwiceSixtyMillisecondsApart) {
  Rig rig;
  rig.discovery->turn();
  ASSERT_EQ(rig.socket->sent.size(), 2u);
  EXPECT_EQ(rig.sent_at[1] - rig.sent_at[0], milliseconds(60));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rig.socket->sent[i].to, (platform::SocketAddress{"224.0.0.167", 53317}));
    EXPECT_EQ(rig.sent(i), own_device_info("Cubby", OWN, 53320, true));
  }
  EXPECT_FALSE(rig.announce_now->load());
}

// Without a wakeup the due time is noticed only after a pause, so an announcement may be late by
// up to one of them. Pauses of 65 ms reach 5980 ms after 92 and 6045 ms after 93, within the
// bounds of 6000 and 6065 ms.
TEST(Discovery, AnnouncesEverySixSecondsWithinOneIdlePause) {
  Rig rig;
  while (rig.socket->sent.size() < 4) rig.discovery->turn();
  EXPECT_GE(rig.sent_at[2] - rig.sent_at[1], seconds(6));
  EXPECT_LE(rig.sent_at[2] - rig.sent_at[1], seconds(6) + DISCOVERY_IDLE);
  EXPECT_GE(rig.sent_at[3] - rig.sent_at[2], seconds(6));
  EXPECT_LE(rig.sent_at[3] - rig.sent_at[2], seconds(6) + DISCOVERY_IDLE);
  EXPECT_EQ(rig.sent(3)->announce, std::optional<bool>(true));
}

// The datagram has announce set and comes from an ordinary address, so its bytes must give it away
// as the shelf's own. Otherwise the shelf would list itself as a peer and answer itself.
TEST(Discovery, OwnDatagramsChangeNothing) {
  Rig rig;
  rig.discovery->turn();
  const uint64_t version = rig.state->read().version;
  rig.socket->arrive(rig.socket->sent[0].bytes, {"10.0.0.5", 53317});
  rig.turns(1);
  EXPECT_TRUE(rig.state->read().peers.empty());
  EXPECT_EQ(rig.state->read().version, version);
  EXPECT_EQ(rig.socket->sent.size(), 2u);
}

// The answer carries announce false, and such a datagram gets no answer, so two shelves do not go
// on answering each other.
TEST(Discovery, AnAnnouncementIsRecordedAndAnsweredOnTheGroup) {
  Rig rig;
  rig.discovery->turn();
  rig.socket->arrive(peer_json("fp-phone", true), {"10.0.0.7", 53317});
  rig.turns(1);
  const ShelfState st = rig.state->read();
  ASSERT_EQ(st.peers.size(), 1u);
  const LanPeer& p = st.peers.at("fp-phone");
  EXPECT_EQ(p.alias, "Phone");
  EXPECT_EQ(p.device_model, "Pixel");
  EXPECT_EQ(p.ip, "10.0.0.7");
  EXPECT_EQ(p.port, 53317);
  EXPECT_EQ(p.protocol, "https");
  // Holds because a turn that receives a datagram does not pause afterwards: 65 ms more on the
  // clock would make the times differ.
  EXPECT_EQ(p.last_seen, rig.clock->now());
  ASSERT_EQ(rig.socket->sent.size(), 3u);
  EXPECT_EQ(rig.socket->sent[2].to, (platform::SocketAddress{"224.0.0.167", 53317}));
  EXPECT_EQ(rig.sent(2), own_device_info("Cubby", OWN, 53320, false));
}

TEST(Discovery, AnswersAtMostOnceASecondPerAddress) {
  Rig rig;
  rig.discovery->turn();
  for (int i = 0; i < 3; ++i) rig.socket->arrive(peer_json("fp-a", true), {"10.0.0.7", 53317});
  rig.socket->arrive(peer_json("fp-b", true), {"10.0.0.8", 53317});
  rig.turns(4);
  EXPECT_EQ(rig.socket->sent.size(), 4u) << "one answer to each address";
  rig.clock->advance(seconds(1));
  rig.socket->arrive(peer_json("fp-a", true), {"10.0.0.7", 53317});
  rig.turns(1);
  EXPECT_EQ(rig.socket->sent.size(), 5u);
}

TEST(Discovery, WithoutAnnounceThePeerIsRecordedButNotAnswered) {
  Rig rig;
  rig.discovery->turn();
  rig.socket->arrive(peer_json("fp-a", false), {"10.0.0.7", 53317});
  rig.socket->arrive(peer_json("fp-b", std::nullopt), {"10.0.0.8", 53317});
  rig.turns(2);
  EXPECT_EQ(rig.state->read().peers.size(), 2u);
  EXPECT_EQ(rig.socket->sent.size(), 2u);
}

TEST(Discovery, ALaterDatagramReplacesThePeerAndSharedAddressesStayApart) {
  Rig rig;
  rig.discovery->turn();
  rig.socket->arrive(peer_json("fp-a", false, "Old", 1000), {"10.0.0.7", 53317});
  rig.socket->arrive(peer_json("fp-b", false, "Other"), {"10.0.0.7", 53317});
  rig.turns(2);
  rig.clock->advance(seconds(3));
  rig.socket->arrive(peer_json("fp-a", false, "New", 2000), {"10.0.0.9", 53317});
  rig.turns(1);
  const ShelfState st = rig.state->read();
  ASSERT_EQ(st.peers.size(), 2u);
  EXPECT_EQ(st.peers.at("fp-a"),
            (LanPeer{"fp-a", "New", "Pixel", "mobile", "https", "10.0.0.9", 2000, rig.clock->now()}));
}

TEST(Discovery, BadDatagramsAreIgnored) {
  Rig rig;
  rig.discovery->turn();
  rig.socket->arrive("not json", {"10.0.0.7", 53317});
  rig.socket->arrive(R"({"alias":"A","version":"2","fingerprint":"F","port":1,"protocol":"http"})", {"10.0.0.7", 1});
  rig.socket->arrivals.push_back({"", {}, platform::NetErrorKind::Oversize});
  const Instant before = rig.clock->now();
  rig.turns(3);
  EXPECT_TRUE(rig.state->read().peers.empty());
  EXPECT_EQ(rig.clock->now() - before, DISCOVERY_IDLE) << "only the failed receive pauses";
}

TEST(Discovery, ADisabledShelfSaysNothingAndDropsWhatItHears) {
  Rig rig;
  rig.settings->write([](ShelfSettings& s) { s.enabled = false; });
  rig.socket->arrive(peer_json("fp-a", true), {"10.0.0.7", 53317});
  rig.turns(2);
  EXPECT_TRUE(rig.socket->sent.empty());
  EXPECT_TRUE(rig.state->read().peers.empty());
  EXPECT_TRUE(rig.socket->arrivals.empty());
  EXPECT_FALSE(rig.announce_now->load()) << "a request while disabled is used up";
  // Enabled again much later: the next turn announces, once, since the request is gone.
  rig.clock->advance(seconds(10));
  rig.settings->write([](ShelfSettings& s) { s.enabled = true; });
  rig.turns(1);
  EXPECT_EQ(rig.socket->sent.size(), 1u);
}

// The alias is read anew from the settings, while the port stays the context's 53320, neither the
// old 53318 nor the new 60000. The repeated request sends another pair, so 2 + 2 = 4.
TEST(Discovery, TheAliasFollowsTheSettingsButThePortStays) {
  Rig rig;
  rig.discovery->turn();
  rig.settings->write([](ShelfSettings& s) {
    s.alias = "Desk";
    s.port = 60000;
  });
  rig.announce_now->store(true);
  rig.turns(1);
  ASSERT_EQ(rig.socket->sent.size(), 4u);
  EXPECT_EQ(rig.sent(3), own_device_info("Desk", OWN, 53320, true));
}

// Here the waits themselves move the clock. The first turn waits 6 s, so the next one starts just
// when an announcement is due; 2 s after that one, the wait is the remaining 4 s.
TEST(Discovery, WaitsOnTheSocketAndItsWakeupUntilTheNextAnnouncementIsDue) {
  Rig rig(true);
  rig.discovery->turn();
  ASSERT_EQ(rig.socket->idle_waits.size(), 1u);
  EXPECT_EQ(rig.socket->idle_waits[0], ANNOUNCE_PERIOD) << "the next announcement is the only deadline";

  // The announcement that was due goes out; a datagram that is there is served at once.
  rig.socket->arrive(peer_json("fp-a", false), {"10.0.0.7", 53317});
  rig.turns(1);
  ASSERT_EQ(rig.socket->sent.size(), 3u);
  EXPECT_EQ(rig.sent_at[2] - rig.sent_at[1], ANNOUNCE_PERIOD);
  EXPECT_EQ(rig.state->read().peers.size(), 1u);
  EXPECT_EQ(rig.socket->idle_waits.size(), 1u);
  // The next wait lasts what is left until the following announcement.
  rig.clock->advance(seconds(2));
  rig.turns(1);
  EXPECT_EQ(rig.socket->idle_waits.back(), seconds(4));

  // A request to announce raises the wakeup: the wait ends and the request is served at once.
  rig.announce_now->store(true);
  rig.wake->raise();
  // The 4 s wait has also brought the periodic announcement due. Only two datagrams go out, so the
  // request's pair takes its place instead of adding a third.
  const size_t sent = rig.socket->sent.size();
  const Instant before = rig.clock->now();
  rig.turns(2);
  EXPECT_EQ(rig.socket->sent.size(), sent + 2);
  EXPECT_EQ(rig.sent_at[sent] - before, milliseconds(0));
}

// Without a wakeup a disabled shelf drains its socket turn by turn; with one it leaves datagrams
// queued and discards them once enabled, before reading, so that stale announcements are not
// answered. The endless wait has no timer, so the settings change needs a raise to be noticed.
TEST(Discovery, ADisabledShelfWaitsOnlyOnItsWakeupAndDropsWhatQueuedMeanwhile) {
  Rig rig(true);
  rig.discovery->turn();
  rig.settings->write([](ShelfSettings& s) { s.enabled = false; });
  const int receives = rig.socket->receives;
  rig.socket->arrive(peer_json("fp-a", true), {"10.0.0.7", 53317});
  rig.turns(3);
  EXPECT_EQ(rig.socket->receives, receives) << "the socket is not even looked at";
  ASSERT_EQ(rig.wake->waits.size(), 3u);
  for (milliseconds w : rig.wake->waits) EXPECT_EQ(w, platform::WAIT_FOREVER) << "no timer while disabled";
  rig.settings->write([](ShelfSettings& s) { s.enabled = true; });
  rig.wake->raise();
  const size_t sent = rig.socket->sent.size();
  rig.turns(2);
  EXPECT_EQ(rig.socket->discarded, 1) << "what came while disabled is dropped unread";
  EXPECT_TRUE(rig.state->read().peers.empty());
  // The first turn's wait already moved the clock a full period, so an announcement is due
  // although the endless waits added nothing.
  ASSERT_EQ(rig.socket->sent.size(), sent + 1) << "the announcement that fell due meanwhile";
  EXPECT_EQ(rig.sent(sent)->announce, std::optional<bool>(true)) << "no answer to what was dropped";
}

// The Rig's own alias is overwritten with a space here, so the name Cubby can only come from the
// fallback.
TEST(Discovery, ABlankAliasIsAnnouncedAsCubby) {
  Rig rig;
  rig.settings->write([](ShelfSettings& s) { s.alias = " "; });
  rig.discovery->turn();
  ASSERT_FALSE(rig.socket->sent.empty());
  EXPECT_EQ(rig.sent(0)->alias, "Cubby");
}

TEST(Discovery, StopsWhenAsked) {
  Rig rig;
  EXPECT_TRUE(rig.discovery->turn());
  rig.stop->store(true);
  EXPECT_FALSE(rig.discovery->turn());
}

}  // namespace
}  // namespace qn::shelf
