// The media worker on its own thread against test players on a private session bus, through the
// MPRIS backend, with a scripted output meter: what the page would show after a quiet passage, and
// how the worker fares beside a player that has stopped answering.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/media_worker.h"
#include "platform/fake/fake_audio_endpoint.h"
#include "platform/linux/media_sessions.h"
#include "support/desktop.h"
#include "support/fork_child.h"
#include "support/mpris_player.h"
#include "support/private_bus.h"

namespace qn::media {
namespace {

using namespace std::chrono_literals;
using test::FakeMprisPlayer;

class MediaWorkerOnBus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start"; }

  // `call_timeout` is how long a live test player gets to answer, on the deadline scale.
  MediaHandles start_worker(std::chrono::milliseconds call_timeout = 1000ms) {
    platform::LinuxMediaOptions options;
    options.bus_address = bus_.address();
    options.call_timeout = test::scaled(call_timeout);
    return start_media_worker({clock_, [clock = clock_, options] { return platform::make_linux_media_sessions(clock, options); },
                               audio_});
  }
  void set_level(float level) {
    audio_->with([&](platform::FakeAudioEndpoint& a) { a.level = level; });
  }
  static double seconds(int64_t us) { return static_cast<double>(us) / 1e6; }

  test::PrivateBus bus_;
  std::shared_ptr<SystemClock> clock_ = std::make_shared<SystemClock>();
  std::shared_ptr<platform::FakeAudioEndpoint> audio_ = std::make_shared<platform::FakeAudioEndpoint>();
};

TEST_F(MediaWorkerOnBus, AfterAQuietPassageThePositionComesBackToThePlayers) {
  FakeMprisPlayer player(bus_.address(), "qnquiet");
  ASSERT_TRUE(player.ok());
  player.set_track({.title = "Lagu", .artists = {"Penyanyi"}, .length_us = 200'000'000});
  player.set_position(59'000'000);
  player.set_status("Playing");
  set_level(0.2f);
  const MediaHandles media = start_worker();
  ASSERT_TRUE(test::eventually([&] {
    const MediaState m = media.source->copy();
    return m.has_session && m.playing && !m.audio_stalled && m.position > 50;
  }));

  // 4.5 s of silence from 60 s of the track on, with the output neither muted nor turned down: the
  // worker holds its clock, as it should for a drop-out.
  ASSERT_TRUE(test::eventually([&] { return player.position_us() >= 60'000'000; }));
  set_level(0.0f);
  ASSERT_TRUE(test::eventually([&] { return media.source->copy().audio_stalled; })) << "the quiet was not held";
  ASSERT_TRUE(test::eventually([&] { return player.position_us() >= 64'500'000; }));
  set_level(0.2f);

  // 3 s after the sound came back the clock shows the player's position again.
  ASSERT_TRUE(test::eventually([&] { return player.position_us() >= 67'500'000; }));
  const double at_player = seconds(player.position_us());
  const double shown = media_position(media.source->copy(), clock_->now());
  EXPECT_NEAR(shown, at_player, 0.3);
}

// The fault this guards against is the call time-out spent on a player that does not answer, on
// every turn and every command. The test gives the calls a long time-out, so that what a busy
// machine adds to a command's way through the bus (a few scheduling delays) stays far below the
// bound, and the bound, stretched with the deadline scale but never past half the time-out, far
// below the fault: neither can pass for the other.
constexpr std::chrono::milliseconds HUNG_CALL_TIMEOUT = 4000ms;
std::chrono::milliseconds well_under_the_call_timeout() {
  return std::min<std::chrono::milliseconds>(test::scaled(HUNG_CALL_TIMEOUT / 4), HUNG_CALL_TIMEOUT / 2);
}

TEST_F(MediaWorkerOnBus, APlayerThatStoppedAnsweringDelaysNeitherCommandsNorThePoll) {
  // The hung player: a process of its own, listed first, stopped once it owns its name.
  test::HoldingChild hung([&] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stopped child must not outlive a test that crashed
    auto p = std::make_unique<FakeMprisPlayer>(bus_.address(), "qna_hung");
    return p->ok() ? std::move(p) : nullptr;
  });
  ASSERT_TRUE(hung.ok());
  ASSERT_TRUE(hung.stop());

  FakeMprisPlayer player(bus_.address(), "qnb_current");
  ASSERT_TRUE(player.ok());
  player.set_track({.title = "Lagu", .artists = {"Penyanyi"}, .length_us = 200'000'000});
  player.set_status("Playing");
  set_level(0.2f);
  std::mutex mu;
  std::vector<Instant> arrivals;
  player.on_call([&](FakeMprisPlayer&, const std::string& call) {
    if (call != "PlayPause") return;
    std::lock_guard lock(mu);
    arrivals.push_back(std::chrono::steady_clock::now());
  });

  // The worker on a thread of this test, its waits noted: when each began and what it asked for.
  struct Wait {
    Instant began, ended;
    std::chrono::milliseconds limit;
  };
  std::vector<Wait> waits;
  auto [sender, receiver] = unbounded_channel<MediaCommand>();
  std::optional<Sender<MediaCommand>> commands(std::move(sender));
  platform::LinuxMediaOptions options;
  options.bus_address = bus_.address();
  options.call_timeout = HUNG_CALL_TIMEOUT;
  SharedMediaState state = make_shared_record<MediaState>();
  std::thread thread([&, rx = std::move(receiver)]() mutable {
    run_media_worker(std::move(rx), state,
                     {clock_, [clock = clock_, options] { return platform::make_linux_media_sessions(clock, options); },
                      audio_},
                     [&](Receiver<MediaCommand>& r, std::chrono::milliseconds limit) {
                       const Instant began = std::chrono::steady_clock::now();
                       auto got = r.recv_for(limit);
                       std::lock_guard lock(mu);
                       waits.push_back({began, std::chrono::steady_clock::now(), limit});
                       return got;
                     });
  });
  // However the test ends: the sender goes, so the worker's loop ends, and the thread is joined.
  struct Joined {
    std::optional<Sender<MediaCommand>>& sender;
    std::thread& thread;
    ~Joined() {
      sender.reset();
      thread.join();
    }
  } joined{commands, thread};
  // The first lookup may spend one time-out finding out that the hung player does not answer.
  ASSERT_TRUE(test::eventually([&] { return state->read().title == "Lagu" && state->read().playing; }));

  // Play/pause reaches the current player at once, each time.
  for (size_t i = 1; i <= 5; ++i) {
    const Instant sent = std::chrono::steady_clock::now();
    (void)commands->send(MediaCommand::PlayPause);
    ASSERT_TRUE(test::eventually([&] {
      std::lock_guard lock(mu);
      return arrivals.size() == i;
    }));
    std::lock_guard lock(mu);
    EXPECT_LT(arrivals.back() - sent, well_under_the_call_timeout()) << "command " << i;
  }
  // And the poll keeps its 50 ms: every turn asks for it, and no turn spends a time-out before it.
  size_t first;
  {
    std::lock_guard lock(mu);
    first = waits.size();
  }
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(mu);
    return waits.size() >= first + 10;
  }));
  std::lock_guard lock(mu);
  for (size_t i = first + 1; i < waits.size(); ++i) {
    EXPECT_EQ(waits[i].limit, MEDIA_WAIT_PLAYING) << i;
    EXPECT_LT(waits[i].began - waits[i - 1].ended, well_under_the_call_timeout()) << "turn " << i;
  }
}

}  // namespace
}  // namespace qn::media
