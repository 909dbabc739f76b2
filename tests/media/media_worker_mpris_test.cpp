// The media worker on its own thread against test players on a private session bus, through the
// MPRIS backend, with a scripted output meter: what the page would show after a quiet passage, and
// how the worker fares beside a player that has stopped answering.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "media/media_worker.h"
#include "platform/fake/fake_audio_endpoint.h"
#include "platform/linux/media_sessions.h"
#include "support/desktop.h"
#include "support/mpris_player.h"
#include "support/private_bus.h"

namespace qn::media {
namespace {

using namespace std::chrono_literals;
using test::FakeMprisPlayer;

class MediaWorkerOnBus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start"; }

  MediaHandles start_worker(std::chrono::milliseconds call_timeout = 1000ms) {
    platform::LinuxMediaOptions options;
    options.bus_address = bus_.address();
    options.call_timeout = call_timeout;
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

}  // namespace
}  // namespace qn::media
