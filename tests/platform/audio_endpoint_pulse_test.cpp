// The PulseAudio backend against a private server with a null sink: volume and mute as pactl sets
// and reads them, the default sink changing under it, and the peak meter hearing a tone.
#include "platform/linux/audio_endpoint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/desktop.h"
#include "support/private_pulse.h"

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh endpoint on a sink put back to known settings, so a volume, mute state or
// default sink left by an earlier test does not carry over. The tests change the server through
// `pulse_` and observe it through `endpoint_`, or the other way round.
class PulseBackend : public test::PulseSuite {
 protected:
  void SetUp() override {
    // A fatal assertion in the base SetUp only returns from that function, so the check after it
    // is needed to keep the pactl calls from running on a server that did not start.
    PulseSuite::SetUp();
    if (HasFatalFailure()) return;
    // Every test starts from the one sink at full volume, unmuted, as the default.
    pulse_->pactl({"set-default-sink", "qn_null"});
    pulse_->pactl({"set-sink-volume", "qn_null", "100%"});
    pulse_->pactl({"set-sink-mute", "qn_null", "0"});
    endpoint_ = make_pulse_audio_endpoint({.server = pulse_->server()});
  }

  std::shared_ptr<AudioEndpoint> endpoint_;
};

// Changes made with pactl reach the endpoint through its subscription, shortly after.
TEST_F(PulseBackend, TheVolumeAndMuteThatPactlSetAreRead) {
  ASSERT_TRUE(endpoint_->open_volume());
  EXPECT_NEAR(*endpoint_->master_volume(), 1.0f, 0.001f);
  EXPECT_EQ(endpoint_->muted(), false);
  // Polls for up to 5 s because the change arrives asynchronously. Volume and mute must match in
  // the same round, and an absent volume counts as no match yet.
  auto reads = [&](float volume, bool mute) {
    return test::eventually(
        [&] {
          // Each round opens the volume again, so a failed opening is just another try and not the
          // end of the wait.
          if (!endpoint_->open_volume()) return false;
          const auto v = endpoint_->master_volume();
          return v && std::abs(*v - volume) < 0.001f && endpoint_->muted() == mute;
        },
        5s);
  };
  ASSERT_EQ(pulse_->pactl({"set-sink-volume", "qn_null", "30%"}), 0);
  EXPECT_TRUE(reads(0.30f, false));
  // The loudest channel is the volume.
  ASSERT_EQ(pulse_->pactl({"set-sink-volume", "qn_null", "20%", "65%"}), 0);
  EXPECT_TRUE(reads(0.65f, false));
  ASSERT_EQ(pulse_->pactl({"set-sink-mute", "qn_null", "1"}), 0);
  EXPECT_TRUE(reads(0.65f, true));
  // Above full volume is passed on as it is; clamping is the caller's.
  ASSERT_EQ(pulse_->pactl({"set-sink-volume", "qn_null", "130%"}), 0);
  EXPECT_TRUE(reads(1.30f, true));
}

TEST_F(PulseBackend, SettingTheVolumeKeepsTheBalanceAndIsReadBackAtOnce) {
  // Unequal channels make the scaling visible: the loudest goes from 80% to 50%, a factor of
  // 0.625, which takes the other from 40% to 25%.
  ASSERT_EQ(pulse_->pactl({"set-sink-volume", "qn_null", "80%", "40%"}), 0);
  ASSERT_TRUE(endpoint_->open_volume());
  ASSERT_TRUE(endpoint_->set_master_volume(0.5f));
  // Read once without polling: the value just set has to be visible before any notice from the
  // server is waited for.
  EXPECT_NEAR(*endpoint_->master_volume(), 0.5f, 0.001f);
  const std::string shown = pulse_->pactl_output("get-sink-volume qn_null");
  EXPECT_NE(shown.find("50%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("25%"), std::string::npos) << shown;
}

TEST_F(PulseBackend, MuteSetHereShowsInPactlAndInTheNextReadAtOnce) {
  ASSERT_TRUE(endpoint_->open_volume());
  for (int i = 0; i < 20; ++i) {
    // Alternating from true to false makes each of the 20 rounds a real change, so a stale read
    // shows as the opposite value. The last round leaves the sink unmuted, so the mute that
    // follows is a change too.
    const bool mute = i % 2 == 0;
    ASSERT_TRUE(endpoint_->set_muted(mute));
    ASSERT_TRUE(endpoint_->open_volume());
    ASSERT_EQ(endpoint_->muted(), mute) << i;
  }
  ASSERT_TRUE(endpoint_->set_muted(true));
  EXPECT_NE(pulse_->pactl_output("get-sink-mute qn_null").find("yes"), std::string::npos);
}

TEST_F(PulseBackend, AfterADefaultSinkChangeOpeningsReadTheNewSinkAndNeverTheOldOneAgain) {
  // The output is the module's index, needed by unload-module at the end; trailing newlines and
  // spaces are trimmed so that it works as an argument.
  std::string module = pulse_->pactl_output("load-module module-null-sink sink_name=qn_other");
  while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
  ASSERT_FALSE(module.empty());
  // The new sink gets 15% while the old one stays at 100%, so the level alone tells which sink was
  // read.
  ASSERT_EQ(pulse_->pactl({"set-sink-volume", "qn_other", "15%"}), 0);
  ASSERT_TRUE(endpoint_->open_volume());
  EXPECT_NEAR(*endpoint_->master_volume(), 1.0f, 0.001f);
  ASSERT_EQ(pulse_->pactl({"set-default-sink", "qn_other"}), 0);
  // An absent volume becomes -1, which is 1.15 away from the expected 0.15 and so cannot pass for
  // the new sink.
  auto level = [&] {
    EXPECT_TRUE(endpoint_->open_volume());
    return endpoint_->master_volume().value_or(-1);
  };
  ASSERT_TRUE(test::eventually([&] { return std::abs(level() - 0.15f) < 0.001f; }, 5s));
  // No polling here: once the new sink has been seen, a single return to 1.0 fails the test.
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(level(), 0.15f, 0.001f);
  // What is set now goes to the new default, not to the old one.
  ASSERT_TRUE(endpoint_->set_muted(true));
  EXPECT_NE(pulse_->pactl_output("get-sink-mute qn_other").find("yes"), std::string::npos);
  EXPECT_NE(pulse_->pactl_output("get-sink-mute qn_null").find("no"), std::string::npos);
  pulse_->pactl({"set-default-sink", "qn_null"});
  pulse_->pactl({"unload-module", module});
}

TEST_F(PulseBackend, ATonePlayedIntoTheSinkRaisesTheMeterAndSilenceLowersIt) {
  ASSERT_TRUE(endpoint_->open_meter());
  endpoint_->set_meter_running(true);
  {
    auto tone = pulse_->play(pulse_->tone_file(4.0, 0.5));
    ASSERT_TRUE(tone);
    // The fallback is the value that fails the wait: 0 when sound is expected, 1 when silence is.
    // A meter with no reading can satisfy neither.
    EXPECT_TRUE(test::eventually([&] { return endpoint_->peak().value_or(0) > 0.3f; }, 5s));
  }
  EXPECT_TRUE(test::eventually([&] { return endpoint_->peak().value_or(1) < 0.0004f; }, 5s));
}

TEST_F(PulseBackend, AQuietSinkVolumeStillReadsAsSound) {
  ASSERT_EQ(pulse_->pactl({"set-sink-volume", "qn_null", "10%"}), 0);  // a thousandth of the signal
  ASSERT_TRUE(endpoint_->open_volume());
  ASSERT_TRUE(endpoint_->open_meter());
  endpoint_->set_meter_running(true);
  auto tone = pulse_->play(pulse_->tone_file(4.0, 0.5));
  ASSERT_TRUE(tone);
  // PulseAudio volumes are cubic, so 10% scales samples by 0.1 * 0.1 * 0.1 = 0.001. Only a meter
  // that is not subject to the sink volume can pass 0.3 here.
  EXPECT_TRUE(test::eventually([&] { return endpoint_->peak().value_or(0) > 0.3f; }, 5s));
}

TEST_F(PulseBackend, ACorkedMeterReadsZeroWithoutFailing) {
  ASSERT_TRUE(endpoint_->open_meter());
  auto tone = pulse_->play(pulse_->tone_file(4.0, 0.5));
  ASSERT_TRUE(tone);
  endpoint_->set_meter_running(true);
  // The tone must be heard first, otherwise the zeros below could come from a meter that had not
  // started.
  ASSERT_TRUE(test::eventually([&] { return endpoint_->peak().value_or(0) > 0.3f; }, 5s));
  endpoint_->set_meter_running(false);
  // Comparing the optional with 0.0f also requires a value: an empty reading, which means failure,
  // would not be equal.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(endpoint_->peak(), 0.0f);
}

// Needs no fixture, since the socket path leads to no server. Both openings name the reason, while
// the reads and setters after them merely report failure.
TEST(PulseBackendWithoutServer, EveryOperationFailsAndNothingWaitsLong) {
  auto endpoint = make_pulse_audio_endpoint({.server = "unix:/nonexistent/qn-pulse"});
  EXPECT_EQ(endpoint->open_volume().error(), AudioError::NoServer);
  EXPECT_FALSE(endpoint->master_volume());
  EXPECT_FALSE(endpoint->muted());
  EXPECT_FALSE(endpoint->set_muted(true));
  EXPECT_FALSE(endpoint->set_master_volume(0.5f));
  EXPECT_EQ(endpoint->open_meter().error(), AudioError::NoServer);
  EXPECT_FALSE(endpoint->peak());
}

}  // namespace
}  // namespace qn::platform
