// The MPRIS backend against test players on a private session bus: what it reads, what it sends,
// the time stamps it puts on positions, which player it takes, and the covers behind artUrl.
#include "platform/linux/media_sessions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/mpris_cover.h"
#include "support/desktop.h"
#include "support/fake_http_client.h"
#include "support/fork_child.h"
#include "support/mpris_player.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace qn::platform {
namespace {

using namespace std::chrono_literals;
using test::FakeMprisPlayer;
using test::MprisTrack;

class MprisBackend : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start"; }

  // `call_timeout` is how long a live test player gets to answer: stretched with the other deadlines,
  // so a busy machine does not make one that answers look hung.
  std::unique_ptr<MediaSessions> connect(std::chrono::milliseconds call_timeout = 1000ms) {
    LinuxMediaOptions options;
    options.bus_address = bus_.address();
    options.call_timeout = test::scaled(call_timeout);
    options.make_http_client = [this] {
      auto client = std::make_unique<test::FakeHttpClient>();
      http_ = client.get();
      client->handler = [this](const http::Request& r) { return web_(r); };
      return client;
    };
    auto sessions = make_linux_media_sessions(clock_, options);
    EXPECT_TRUE(sessions.has_value());
    return sessions ? std::move(*sessions) : nullptr;
  }
  std::unique_ptr<MediaSession> current(MediaSessions& sessions) {
    auto s = sessions.current_session();
    EXPECT_TRUE(s.has_value());
    return s ? std::move(*s) : nullptr;
  }
  // The bus name of the current session's player, read through its properties' title.
  std::string current_title(MediaSessions& sessions) {
    auto s = current(sessions);
    if (!s) return "(none)";
    auto p = s->properties();
    return p ? p->title.value_or("(failed)") : "(failed)";
  }

  test::PrivateBus bus_;
  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::function<test::ScriptedAnswer(const http::Request&)> web_ = [](const http::Request&) {
    return test::ScriptedAnswer{.status = 404};
  };
  test::FakeHttpClient* http_ = nullptr;
};

TEST_F(MprisBackend, ReadsStatusMetadataAndPositionOfThePlayer) {
  FakeMprisPlayer player(bus_.address(), "qntest");
  ASSERT_TRUE(player.ok());
  player.set_track({.title = "Lagu", .artists = {"Satu", "Dua"}, .album = "Album", .length_us = 200'000'000});
  player.set_position(42'000'000);
  player.set_status("Paused");

  auto sessions = connect();
  ASSERT_TRUE(sessions);
  auto session = current(*sessions);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->playback_status(), PlaybackStatus::Paused);
  auto props = session->properties();
  ASSERT_TRUE(props);
  EXPECT_EQ(props->title, "Lagu");
  EXPECT_EQ(props->artist, "Satu, Dua");
  EXPECT_EQ(props->album, "Album");
  EXPECT_FALSE(props->cover);  // no artUrl
  auto timeline = session->timeline();
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->position, 42.0);
  EXPECT_EQ(timeline->end, 200.0);
  EXPECT_EQ(timeline->updated_at, clock_->now());

  player.set_status("Playing");
  EXPECT_EQ(current(*sessions)->playback_status(), PlaybackStatus::Playing);
}

TEST_F(MprisBackend, TransportCommandsReachThePlayer) {
  FakeMprisPlayer player(bus_.address(), "qntest");
  ASSERT_TRUE(player.ok());
  auto sessions = connect();
  auto session = current(*sessions);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->toggle_play_pause());
  EXPECT_TRUE(session->skip_next());
  EXPECT_TRUE(session->skip_previous());
  EXPECT_EQ(player.wait_for_calls(3), (std::vector<std::string>{"PlayPause", "Next", "Previous"}));
}

TEST_F(MprisBackend, AReportIsKeptWhileThePositionFollowsAndRenewedBySeekedOrALargerMove) {
  FakeMprisPlayer player(bus_.address(), "qntest");
  ASSERT_TRUE(player.ok());
  player.set_track({.title = "Lagu", .length_us = 200'000'000});
  player.set_position(10'000'000);
  player.set_status("Paused");  // the live position stands still: every read is exact
  auto sessions = connect();

  auto read = [&] {
    auto s = current(*sessions);
    auto t = s ? s->timeline() : std::unexpected(MediaError::Failed);
    EXPECT_TRUE(t.has_value());
    return t.value_or(MediaTimeline{});
  };
  const Instant first_at = clock_->now();
  MediaTimeline t = read();
  EXPECT_EQ(t.position, 10.0);
  EXPECT_EQ(t.updated_at, first_at);

  clock_->advance(1s);
  player.set_position(10'100'000);  // a drift within the tolerance, not announced
  t = read();
  EXPECT_EQ(t.position, 10.0);
  EXPECT_EQ(t.updated_at, first_at);

  clock_->advance(1s);
  player.seek(10'150'000);  // as small, but announced with Seeked
  t = read();
  EXPECT_EQ(t.position, 10.15);
  EXPECT_EQ(t.updated_at, clock_->now());

  clock_->advance(1s);
  player.set_position(30'000'000);  // a jump without a signal
  t = read();
  EXPECT_EQ(t.position, 30.0);
  EXPECT_EQ(t.updated_at, clock_->now());

  clock_->advance(1s);
  const Instant status_at = clock_->now();
  player.set_status("Playing");  // a status change renews it too
  t = read();
  EXPECT_EQ(t.updated_at, status_at);
}

TEST_F(MprisBackend, TheChoiceRuleAcrossTwoPlayersAndPlayerctldIsNeverTaken) {
  auto a = std::make_unique<FakeMprisPlayer>(bus_.address(), "qna");
  FakeMprisPlayer b(bus_.address(), "qnb");
  FakeMprisPlayer proxy(bus_.address(), "playerctld");
  ASSERT_TRUE(a->ok() && b.ok() && proxy.ok());
  a->set_track({.title = "A"});
  b.set_track({.title = "B"});
  proxy.set_track({.title = "proxy"});
  proxy.set_status("Playing");
  a->set_status("Paused");
  b.set_status("Paused");
  auto sessions = connect();

  EXPECT_EQ(current_title(*sessions), "A");  // nothing of ours plays: the first paused
  b.set_status("Playing");
  EXPECT_EQ(current_title(*sessions), "B");  // the first playing
  a->set_status("Playing");
  EXPECT_EQ(current_title(*sessions), "B");  // the previous one still plays: kept
  b.set_status("Paused");
  EXPECT_EQ(current_title(*sessions), "A");  // the previous paused, another plays
  a->set_status("Stopped");
  EXPECT_EQ(current_title(*sessions), "A");  // nothing plays: the previous, though stopped
  a.reset();                                 // the player quits
  EXPECT_TRUE(test::eventually([&] { return current_title(*sessions) == "B"; }));
}

TEST_F(MprisBackend, NoPlayerIsNoSessionAndNoBusIsNoManager) {
  auto sessions = connect();
  auto none = sessions->current_session();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  LinuxMediaOptions options;
  options.bus_address = "unix:path=/nonexistent/qn-bus";
  EXPECT_EQ(make_linux_media_sessions(clock_, options).error(), MediaError::Unavailable);
}

// One wait for the players on a thread of its own (the manager is used by one thread at a time:
// the test touches it only once the wait has returned).
class BackgroundWait {
 public:
  BackgroundWait(MediaSessions& sessions, std::optional<std::chrono::milliseconds> limit)
      : sessions_(sessions), thread_([this, limit] {
          sessions_.wait_for_change(limit);
          done_ = true;
        }) {}
  ~BackgroundWait() {
    if (!done_) sessions_.wake()->wake();  // a test that failed still ends its thread
    thread_.join();
  }
  bool returned() { return test::eventually([&] { return done_.load(); }); }
  bool returned_yet() const { return done_.load(); }

 private:
  MediaSessions& sessions_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(MprisBackend, AWaitForThePlayersEndsWhenOneComesOrGoesOnTheWakeOrAtItsLimit) {
  auto sessions = connect();
  ASSERT_TRUE(sessions);
  ASSERT_EQ(*sessions->current_session(), nullptr);
  std::unique_ptr<FakeMprisPlayer> player;
  {
    // A player appearing on the bus ends a wait without a limit, and the next lookup finds it.
    BackgroundWait wait(*sessions, std::nullopt);
    EXPECT_FALSE(wait.returned_yet());
    player = std::make_unique<FakeMprisPlayer>(bus_.address(), "qncomes");
    ASSERT_TRUE(player->ok());
    ASSERT_TRUE(wait.returned()) << "the new player did not end the wait";
  }
  ASSERT_NE(*sessions->current_session(), nullptr);
  {
    // The player going away ends one.
    BackgroundWait wait(*sessions, std::nullopt);
    player.reset();
    ASSERT_TRUE(wait.returned()) << "the player's leaving did not end the wait";
  }
  ASSERT_EQ(*sessions->current_session(), nullptr);
  {
    // The wake ends one, also one given before the wait began.
    sessions->wake()->wake();
    BackgroundWait wait(*sessions, std::nullopt);
    ASSERT_TRUE(wait.returned());
  }
  {
    BackgroundWait wait(*sessions, std::nullopt);
    sessions->wake()->wake();
    ASSERT_TRUE(wait.returned());
  }
  {
    // Nothing happens: the limit ends it.
    BackgroundWait wait(*sessions, 20ms);
    ASSERT_TRUE(wait.returned());
  }
}

TEST_F(MprisBackend, APlayerThatStopsAnsweringCountsAsStoppedAndIsAskedAgainLessOften) {
  // Listed first and playing, in a process of its own that is stopped once it owns its name.
  test::HoldingChild hung([&] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stopped child must not outlive a test that crashed
    auto p = std::make_unique<FakeMprisPlayer>(bus_.address(), "qna_hung");
    p->set_track({.title = "hung"});
    p->set_status("Playing");
    return p->ok() ? std::move(p) : nullptr;
  });
  ASSERT_TRUE(hung.ok());
  FakeMprisPlayer paused(bus_.address(), "qnb_paused");
  ASSERT_TRUE(paused.ok());
  paused.set_track({.title = "paused"});
  paused.set_status("Paused");
  ASSERT_TRUE(hung.stop());
  // The usual bound, which a busy machine may need for the live paused player.
  auto sessions = connect();

  // Its question times out: it counts as stopped, and the paused player is the session.
  EXPECT_EQ(current_title(*sessions), "paused");
  // Answering again, it is not asked before its retry time: still the paused one.
  ASSERT_TRUE(hung.resume());
  EXPECT_EQ(current_title(*sessions), "paused");
  // Once due it is asked again, without the lookup waiting for it; its answer counts from then on.
  clock_->advance(LinuxMediaOptions{}.unanswered_retry);
  EXPECT_TRUE(test::eventually([&] { return current_title(*sessions) == "hung"; }));
}

TEST_F(MprisBackend, ACallThatOutlastsItsBoundFailsAsTimedOut) {
  FakeMprisPlayer player(bus_.address(), "qnslow");
  ASSERT_TRUE(player.ok());
  // Three times the bound, as the bound is stretched.
  player.on_call([](FakeMprisPlayer&, const std::string&) { std::this_thread::sleep_for(3 * test::scaled(200ms)); });
  auto sessions = connect(200ms);
  auto session = current(*sessions);
  ASSERT_TRUE(session);
  const auto result = session->skip_next();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), MediaError::TimedOut);
}

TEST_F(MprisBackend, AFileCoverIsReadFromItsDecodedPath) {
  test::TempDir dir;
  const auto file = dir.path() / "My Album" / "cover art.jpg";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "JPEGBYTES";

  FakeMprisPlayer player(bus_.address(), "qntest");
  ASSERT_TRUE(player.ok());
  const std::string url = "file://" + (dir.path() / "My%20Album" / "cover%20art.jpg").string();
  player.set_track({.title = "Lagu", .art_url = url});
  auto sessions = connect();
  auto props = current(*sessions)->properties();
  ASSERT_TRUE(props);
  ASSERT_TRUE(props->cover);
  auto bytes = props->cover->read(8'388'608);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "JPEGBYTES");
}

TEST_F(MprisBackend, AWebCoverGoesThroughTheClientWithItsLimitAndPlainHttpGivesNone) {
  FakeMprisPlayer player(bus_.address(), "qntest");
  ASSERT_TRUE(player.ok());
  web_ = [](const http::Request& r) {
    if (r.url == "https://covers.test/ok.png") return test::ScriptedAnswer{.status = 200, .body = "PNGBYTES"};
    if (r.url == "https://covers.test/big.png")
      return test::ScriptedAnswer{.status = 200, .body = std::string(11, 'x')};
    return test::ScriptedAnswer{.status = 404, .body = "not here"};
  };
  auto sessions = connect();
  auto cover_of = [&](const std::string& url) -> std::expected<std::vector<uint8_t>, MediaError> {
    player.set_track({.title = url, .art_url = url});
    auto props = current(*sessions)->properties();
    if (!props || !props->cover) return std::unexpected(MediaError::Failed);
    return props->cover->read(10);
  };
  auto ok = cover_of("https://covers.test/ok.png");
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(ok->begin(), ok->end()), "PNGBYTES");
  ASSERT_NE(http_, nullptr);
  ASSERT_EQ(http_->requests.size(), 1u);
  EXPECT_TRUE(http_->requests[0].timeout.has_value());
  EXPECT_FALSE(cover_of("https://covers.test/big.png"));  // 11 bytes over a limit of 10
  EXPECT_FALSE(cover_of("https://covers.test/missing.png"));
  EXPECT_FALSE(cover_of("http://covers.test/ok.png"));
  EXPECT_FALSE(cover_of("data:image/png;base64,AAAA"));
  EXPECT_EQ(http_->requests.size(), 3u);  // neither of the last two went out
}

TEST(MprisFileCover, SizeLimitsAndWhatIsNotARegularFile) {
  test::TempDir dir;
  auto write = [&](const char* name, size_t size) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'c');
    return path.string();
  };
  EXPECT_EQ(mpris::read_file_cover(write("exact", 16), 16)->size(), 16u);
  EXPECT_FALSE(mpris::read_file_cover(write("over", 17), 16));
  EXPECT_FALSE(mpris::read_file_cover(write("empty", 0), 16));
  EXPECT_FALSE(mpris::read_file_cover((dir.path() / "missing").string(), 16));
  EXPECT_FALSE(mpris::read_file_cover(dir.path().string(), 16));  // a folder
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(mpris::read_file_cover(fifo.string(), 16));  // refused without waiting for a writer
}

}  // namespace
}  // namespace qn::platform
