/*
 * Tests the shared shelf state in two layers. The first tests call free functions on a bare
 * ShelfState and pass the time in, so expiry can be checked to the tenth of a second. The later
 * ones drive a whole LanShelf through its public operations, with a test clock and a temporary
 * folder but no network. The version counter runs through both: it tells a reader that something
 * changed, so the tests check not only that it rises but also where it must stay still.
 */
#include "shelf/shelf_state.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>

#include "app/config.h"
#include "platform/fake/fake_known_folders.h"
#include "shelf/lan_shelf.h"
#include "support/temp_dir.h"

namespace qn::shelf {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Only fingerprint, alias and time vary. Being plain http, such a peer is never pinned, so it can
// be replaced and can be pushed out when the table is full.
LanPeer peer(std::string fp, std::string alias, Instant seen) {
  return LanPeer{fp, alias, "", "", "http", "10.0.0.1", 53317, seen};
}

TEST(ShelfSnapshot, PeersExpireAtFortyFiveSecondsWithoutAVersionChange) {
  TestClock clock;
  ShelfState state;
  store_peer(state, peer("a", "A", clock.now()));
  const uint64_t version = state.version;
  clock.advance(milliseconds(44'900));
  EXPECT_EQ(make_snapshot({}, state, clock.now()).peers.size(), 1u);
  // Brings the age to exactly 45 seconds, which already counts as expired.
  clock.advance(milliseconds(100));
  EXPECT_TRUE(make_snapshot({}, state, clock.now()).peers.empty());
  // Taking a snapshot also removes expired peers from the state itself. The version stays, so a
  // reader that waits for a new version will not learn of the loss that way.
  EXPECT_TRUE(state.peers.empty());
  EXPECT_EQ(state.version, version);
  // Heard "later" by another thread's earlier clock reading: fresh.
  store_peer(state, peer("b", "B", clock.now() + seconds(1)));
  EXPECT_EQ(make_snapshot({}, state, clock.now()).peers.size(), 1u);
}

TEST(ShelfSnapshot, StatusShowsForSevenSecondsAndStaysInTheState) {
  TestClock clock;
  ShelfState state;
  state.status = "File tidak lengkap (1/2 byte), dibatalkan";
  state.status_at = clock.now();
  clock.advance(milliseconds(6'900));
  EXPECT_EQ(make_snapshot({}, state, clock.now()).status, state.status);
  // The age is now exactly seven seconds, and the limit is exclusive. Unlike an expired peer, the
  // status is only left out of the snapshot and not erased from the state.
  clock.advance(milliseconds(100));
  EXPECT_FALSE(make_snapshot({}, state, clock.now()).status);
  EXPECT_TRUE(state.status);
}

TEST(ShelfSnapshot, PeersSortByAliasIgnoringCase) {
  TestClock clock;
  ShelfState state;
  for (const char* alias : {"carol", "bob", "Émile", "Alice", "zed"})
    store_peer(state, peer(alias, alias, clock.now()));
  std::vector<std::string> order;
  for (const LanPeer& p : make_snapshot({}, state, clock.now()).peers) order.push_back(p.alias);
  // Émile comes last because the first byte of É in UTF-8 is 0xC3, above every ASCII letter.
  EXPECT_EQ(order, (std::vector<std::string>{"Alice", "bob", "carol", "zed", "Émile"}));
}

TEST(ShelfSnapshot, CopiesItemsTotalsAndSettings) {
  ShelfState state;
  state.items = {ShelfItem{.id = "1", .bytes = 10}, ShelfItem{.id = "2", .bytes = 5}};
  state.port = 53320;
  state.version = 9;
  // The settings ask for port 53318 while the state holds 53320, and the snapshot must show the
  // state's. The limit of 250 is in units of 2^20 bytes, so it becomes 262,144,000.
  const ShelfSnapshot snap = make_snapshot({"Cubby", "/in", 250, 53318, true}, state, {});
  EXPECT_EQ(snap.items, state.items);
  EXPECT_EQ(snap.total_bytes, 15u);
  EXPECT_EQ(snap.max_bytes, 250ull << 20);
  EXPECT_EQ(snap.alias, "Cubby");
  EXPECT_TRUE(snap.enabled);
  EXPECT_EQ(snap.port, 53320);
  EXPECT_EQ(snap.version, 9u);
}

TEST(ShelfSnapshot, SharesTheItemsTextsInsteadOfCopyingThem) {
  ShelfState state;
  ShelfItem text{.id = "t", .kind = ShelfItemKind::Text};
  text.text = std::string(2'000'000, 'x');
  state.items.assign(MAX_ITEMS, text);
  const ShelfSnapshot a = make_snapshot({}, state, {});
  const ShelfSnapshot b = make_snapshot({}, state, {});
  for (size_t i = 0; i < MAX_ITEMS; ++i) {
    // Comparing the pointers, not the texts, is what proves the sharing: equal copies would pass a
    // comparison of contents, yet cost 2 MB for each item and snapshot.
    EXPECT_EQ(a.items[i].text.get(), state.items[i].text.get());
    EXPECT_EQ(b.items[i].text.get(), state.items[i].text.get());
  }
  EXPECT_EQ(a.items, state.items);
}

TEST(StorePeer, ReplacesByFingerprintAndKeepsAtMostSixtyFour) {
  TestClock clock;
  ShelfState state;
  store_peer(state, peer("x", "old", clock.now()));
  store_peer(state, LanPeer{"x", "new", "", "", "http", "10.0.0.2", 1, clock.now()});
  ASSERT_EQ(state.peers.size(), 1u);
  EXPECT_EQ(state.peers.at("x").alias, "new");
  for (int i = 0; i < 70; ++i) {
    // Gives every peer its own time, so that the one heard longest ago is never a tie. With x
    // there are 71 fingerprints, and x is the first to make room.
    clock.advance(milliseconds(1));
    store_peer(state, peer("p" + std::to_string(i), "P", clock.now()));
  }
  EXPECT_EQ(state.peers.size(), MAX_PEERS);
  EXPECT_FALSE(state.peers.contains("x")) << "the one heard longest ago made room";
  EXPECT_TRUE(state.peers.contains("p69"));
}

// A device announced over https with its certificate's hash is pinned: no later record may make the
// sender reach it in clear, and no flood of newcomers may push it out so that one can.
TEST(StorePeer, APinnedDeviceIsNeverReplacedByAnHttpRecordNorEvicted) {
  // A fingerprint of 64 hex digits, the length of a SHA-256 hash. The case of its letters makes no
  // difference to whether a device is pinned.
  const std::string pin(64, 'a');
  const std::string upper_pin(64, 'A');
  struct Case {
    std::string stored_protocol, stored_fingerprint, later_protocol;
    bool replaced;
  };
  // Pinned means a protocol other than http together with a fingerprint of full length. An empty
  // protocol counts as https on both sides: stored, it pins the device, and in a later record it
  // may replace one. A device stored as http, or with a short fingerprint, is open to replacement.
  const Case cases[] = {
      {"https", pin, "http", false}, {"https", pin, "HTTP", false},    {"HTTPS", upper_pin, "Http", false},
      {"", pin, "http", false},      {"https", pin, "https", true},    {"https", pin, "", true},
      {"http", pin, "http", true},   {"https", "short", "http", true},
  };
  for (const Case& c : cases) {
    TestClock clock;
    ShelfState state;
    ASSERT_TRUE(store_peer(
        state, LanPeer{c.stored_fingerprint, "Phone", "", "", c.stored_protocol, "10.0.0.2", 53317, clock.now()}));
    const Instant first_seen = clock.now();
    const uint64_t version = state.version;
    clock.advance(seconds(30));
    // The result tells whether the record was taken, so a caller can see a refusal without
    // comparing the state.
    const bool stored = store_peer(
        state, LanPeer{c.stored_fingerprint, "Evil", "", "", c.later_protocol, "10.0.0.66", 8080, clock.now()});
    const LanPeer& now = state.peers.at(c.stored_fingerprint);
    const std::string what = c.stored_protocol + " then " + c.later_protocol;
    EXPECT_EQ(stored, c.replaced) << what;
    EXPECT_EQ(now.ip, c.replaced ? "10.0.0.66" : "10.0.0.2") << what;
    // If a refused record refreshed the time, http records alone could keep a device listed that
    // is no longer heard over https.
    EXPECT_EQ(now.last_seen, c.replaced ? clock.now() : first_seen) << what << ": not even refreshed";
    EXPECT_EQ(state.version, c.replaced ? version + 1 : version) << what;
  }

  TestClock clock;
  ShelfState state;
  store_peer(state, LanPeer{pin, "Phone", "", "", "https", "10.0.0.2", 53317, clock.now()});
  // Every newcomer is heard later than the pinned device, so that one is the oldest throughout,
  // and plain eviction by age would remove it at the first overflow.
  for (int i = 0; i < 2 * static_cast<int>(MAX_PEERS); ++i) {
    clock.advance(milliseconds(1));
    store_peer(state, peer("fresh" + std::to_string(i), "F", clock.now()));
  }
  EXPECT_EQ(state.peers.size(), MAX_PEERS);
  ASSERT_TRUE(state.peers.contains(pin)) << "the pinned device is never the one that makes room";
  EXPECT_FALSE(store_peer(state, LanPeer{pin, "Evil", "", "", "http", "10.0.0.66", 8080, clock.now()}));
  EXPECT_EQ(state.peers.at(pin).ip, "10.0.0.2");

  // With every place held by a pinned device there is no room for another.
  ShelfState full;
  // The number padded to 64 hex digits gives each device a different fingerprint of full length,
  // so each of them is pinned.
  for (size_t i = 0; i < MAX_PEERS; ++i) {
    store_peer(full, LanPeer{fmt::format("{:064x}", i), "P", "", "", "https", "10.0.0.3", 1, clock.now()});
  }
  // The newcomer is refused outright, and the table neither grows beyond its limit nor gives up a
  // pinned entry.
  EXPECT_FALSE(store_peer(full, peer("newcomer", "N", clock.now())));
  EXPECT_EQ(full.peers.size(), MAX_PEERS);
}

TEST(PurgeSessions, TenMinutesOldGoesWithItsProgress) {
  TestClock clock;
  ShelfState state;
  state.sessions["old"] = UploadSession{.created = clock.now()};
  clock.advance(seconds(1));
  state.sessions["young"] = UploadSession{.created = clock.now()};
  state.receiving = Receiving{"A", 0, 1, 1};
  state.receiving_session = "old";
  // The old session is now exactly 600 seconds old and goes, while the young one is at 599 and
  // stays.
  clock.advance(seconds(599));
  EXPECT_EQ(purge_sessions(state, clock.now()).size(), 1u);
  EXPECT_FALSE(state.sessions.contains("old"));
  EXPECT_TRUE(state.sessions.contains("young"));
  // The progress shown belongs to the session named in receiving_session, so it has to go with it;
  // otherwise a transfer that no longer exists would still be displayed.
  EXPECT_FALSE(state.receiving);
}

TEST(FindSession, ExactIdsOnly) {
  ShelfState state;
  state.sessions["abcd"] = UploadSession{.sender = "A"};
  ASSERT_NE(find_session(state, "abcd"), nullptr);
  EXPECT_EQ(find_session(state, "abcd")->sender, "A");
  // A prefix of a valid id must not match, and neither must an id of the same length that differs
  // only in its last character.
  EXPECT_EQ(find_session(state, "abc"), nullptr);
  EXPECT_EQ(find_session(state, "abce"), nullptr);
}

// The overlay's operations on a shelf without sockets.
class ShelfOperations : public ::testing::Test {
 protected:
  // The documents folder and the switch are set before start_shelf, because starting already works
  // out and creates the receive folder. Later edits to config reach the shelf only through
  // shelf_apply_settings.
  ShelfOperations() {
    folders->docs = dir.path();
    config.localsend_enabled = true;
    ShelfDeps deps;
    deps.clock = clock;
    deps.folders = folders;
    shelf = start_shelf(config, std::move(deps));
  }
  // Reads the version through a snapshot, which does not raise it, so it can be called between
  // steps without disturbing the count.
  uint64_t version() { return shelf->shelf_snapshot().version; }

  // Declared first and so destroyed last: the shelf, declared at the end, is gone before its
  // folder is removed.
  test::TempDir dir;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<platform::FakeKnownFolders> folders = std::make_shared<platform::FakeKnownFolders>();
  app::AppConfig config;
  std::unique_ptr<LanShelf> shelf;
};

TEST_F(ShelfOperations, AFreshShelf) {
  const ShelfSnapshot snap = shelf->shelf_snapshot();
  EXPECT_EQ(snap.version, 1u);
  EXPECT_EQ(snap.port, 0) << "no network, no receiver";
  EXPECT_TRUE(snap.items.empty());
  EXPECT_TRUE(snap.peers.empty());
  EXPECT_FALSE(snap.status);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Cubby")) << "the receive folder is made at start";
  EXPECT_EQ(shelf->settings()->read().receive_dir, dir.path() / "Cubby");
  EXPECT_EQ(shelf->fingerprint().size(), 26u);
}

TEST_F(ShelfOperations, RemoveItemTakesTheFirstMatchOnly) {
  // Writes the state directly, without an operation of the shelf. The version to compare with is
  // therefore read only after this.
  shelf->state()->write([](ShelfState& s) {
    s.items = {ShelfItem{.id = "a"}, ShelfItem{.id = "b", .name = "first"}, ShelfItem{.id = "b", .name = "second"}};
  });
  const uint64_t v = version();
  shelf->shelf_remove_item("b");
  const ShelfSnapshot snap = shelf->shelf_snapshot();
  ASSERT_EQ(snap.items.size(), 2u);
  EXPECT_EQ(snap.items[1].name, "second");
  EXPECT_EQ(snap.version, v + 1);
  // An unknown id changes nothing and leaves the version alone.
  shelf->shelf_remove_item("nope");
  EXPECT_EQ(version(), v + 1);
}

// The shelf is empty and has no batch, yet both calls raise the version. They do not check first
// whether there was anything to clear.
TEST_F(ShelfOperations, ClearAlwaysRaisesTheVersion) {
  const uint64_t v = version();
  shelf->shelf_clear();
  EXPECT_EQ(version(), v + 1);
  shelf->shelf_clear_prompt();
  EXPECT_EQ(version(), v + 2);
}

TEST_F(ShelfOperations, TakeNoticeLeavesNoneAndKeepsTheVersion) {
  shelf->state()->write([](ShelfState& s) { s.notice = ShelfRejectedNotice{"Phone", 250}; });
  const uint64_t v = version();
  // Taking the notice hands it over once: the second call finds none. The version stays because
  // the reader who took it already knows.
  EXPECT_EQ(shelf->shelf_take_notice(), std::optional<ShelfNotice>(ShelfRejectedNotice{"Phone", 250}));
  EXPECT_FALSE(shelf->shelf_take_notice());
  EXPECT_EQ(version(), v);
}

TEST_F(ShelfOperations, ApplySettingsWritesOnlyRealChanges) {
  const uint64_t v = version();
  // The configuration is the one the shelf was started with, so nothing may be written.
  shelf->shelf_apply_settings(config);
  EXPECT_EQ(version(), v);

  config.localsend_save_dir = (dir.path() / "in").string();
  shelf->shelf_apply_settings(config);
  EXPECT_EQ(version(), v + 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "in"));
  // The folders are compared by component and not as strings, so this spelling must not cause a
  // write.
  config.localsend_save_dir += "/";  // only a trailing separator more
  shelf->shelf_apply_settings(config);
  EXPECT_EQ(version(), v + 1);

  config.localsend_alias = "Desk";
  shelf->shelf_apply_settings(config);
  EXPECT_EQ(version(), v + 2);
  EXPECT_EQ(shelf->shelf_snapshot().alias, "Desk");
  config.localsend_enabled = false;
  shelf->shelf_apply_settings(config);
  EXPECT_FALSE(shelf->enabled());
}

// Every frame compares the configuration with the shared settings in place: each field that
// changes alone is seen and written once; the same folder spelt otherwise is no change.
TEST_F(ShelfOperations, EachSettingChangedAloneIsWrittenOnce) {
  struct Change {
    const char* what;
    std::function<void(app::AppConfig&)> apply;
    bool writes;
  };
  const std::vector<Change> changes = {
      {"alias", [](app::AppConfig& c) { c.localsend_alias = "Laptop"; }, true},
      {"port", [](app::AppConfig& c) { c.localsend_port = 53400; }, true},
      {"size limit", [](app::AppConfig& c) { c.localsend_max_mb = 10; }, true},
      {"switch", [](app::AppConfig& c) { c.localsend_enabled = false; }, true},
      {"folder", [&](app::AppConfig& c) { c.localsend_save_dir = (dir.path() / "elsewhere").string(); }, true},
      {"the same folder spelt otherwise", [&](app::AppConfig& c) { c.localsend_save_dir = (dir.path() / "Cubby/.").string(); },
       false},
  };
  for (const Change& change : changes) {
    const ShelfSettings before = shelf->settings()->read();
    const uint64_t v = version();
    app::AppConfig changed = config;
    change.apply(changed);
    shelf->shelf_apply_settings(changed);
    // Must find nothing left to do. If the first call had not stored the new value fully, this one
    // would write again and the version would be v + 2.
    shelf->shelf_apply_settings(changed);  // the next frame's look
    EXPECT_EQ(version(), change.writes ? v + 1 : v) << change.what;
    EXPECT_EQ(shelf->settings()->read() != before, change.writes) << change.what;
    // Starts each change from the same settings, so that a field left over from the case before
    // cannot hide one that goes unseen.
    shelf->shelf_apply_settings(config);  // back for the next change
    EXPECT_EQ(shelf->settings()->read(), before) << change.what;
  }
}

TEST_F(ShelfOperations, StagingDroppedFilesMakesTheOutgoingBatch) {
  const std::filesystem::path one = dir.path() / "photo.jpg";
  // The temporary stream is closed at the end of the statement, so all five bytes are on disk when
  // staging reads the size.
  std::ofstream(one) << "12345";
  const uint64_t v = version();
  shelf->shelf_stage_files(std::vector{one});
  ShelfSnapshot snap = shelf->shelf_snapshot();
  ASSERT_TRUE(snap.outgoing);
  EXPECT_EQ(snap.outgoing->label, "photo.jpg");
  EXPECT_EQ(snap.outgoing->total, 5u);
  EXPECT_EQ(snap.version, v + 2) << "the batch, then the announcement request";

  const std::filesystem::path folder = dir.path() / "album";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a", "b", "c"}) std::ofstream(folder / name) << "x";
  // A folder is replaced by the files in it. The new batch takes the place of the earlier one:
  // there are three files and not four, and the label gives their count since no single name fits.
  shelf->shelf_stage_files(std::vector{folder});
  snap = shelf->shelf_snapshot();
  EXPECT_EQ(snap.outgoing->label, "3 file");
  EXPECT_EQ(snap.outgoing->files.size(), 3u);
  shelf->shelf_clear_prompt();
  EXPECT_FALSE(shelf->shelf_snapshot().outgoing);
}

TEST_F(ShelfOperations, ADropWithNothingReadableStagesNothing) {
  const std::filesystem::path one = dir.path() / "photo.jpg";
  std::ofstream(one) << "12345";
  shelf->shelf_stage_files(std::vector{one});
  const uint64_t v = version();
  // The path does not exist, so no file is left to offer. The call must then stop before it
  // touches the state, or it would replace a good batch with an empty one.
  shelf->shelf_stage_files(std::vector{dir.path() / "gone.txt"});
  const ShelfSnapshot snap = shelf->shelf_snapshot();
  EXPECT_EQ(snap.version, v) << "no batch, no announcement";
  ASSERT_TRUE(snap.outgoing);
  EXPECT_EQ(snap.outgoing->label, "photo.jpg") << "the earlier batch stays";
}

TEST_F(ShelfOperations, AnnounceNowRaisesTheVersion) {
  const uint64_t v = version();
  shelf->shelf_announce_now();
  // Without a network the raised version is the visible trace of the request.
  EXPECT_EQ(version(), v + 1);
}

}  // namespace
}  // namespace qn::shelf
