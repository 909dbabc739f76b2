// The overlay's master volume on a private PulseAudio server: a toggle followed at once by a read
// never shows the old mute, so the volume popup is raised once per toggle.
#include <gtest/gtest.h>

#include "media/audio_volume.h"
#include "platform/linux/audio_endpoint.h"
#include "support/private_pulse.h"

namespace qn::media {
namespace {

TEST(AudioVolumeOnPulse, AToggleFollowedAtOnceByAReadSeesTheNewMute) {
  test::PrivatePulse pulse;
  ASSERT_FALSE(pulse.server().empty()) << "pulseaudio did not start";
  ASSERT_EQ(pulse.pactl({"set-sink-volume", "qn_null", "30%"}), 0);
  AudioVolume volume(platform::make_pulse_audio_endpoint({.server = pulse.server()}));
  MasterVolume v = volume.read_master_volume();
  EXPECT_NEAR(v.level, 0.30f, 0.001f);
  EXPECT_FALSE(v.muted);
  for (int i = 0; i < 30; ++i) {
    const bool before = volume.read_master_volume().muted;
    volume.toggle_mute();
    ASSERT_EQ(volume.read_master_volume().muted, !before) << i;
  }
  volume.toggle_mute();
  EXPECT_NE(pulse.pactl_output("get-sink-mute qn_null").find("yes"), std::string::npos);
  volume.set_master_volume(0.55f, true);
  v = volume.read_master_volume();
  EXPECT_NEAR(v.level, 0.55f, 0.001f);
  EXPECT_FALSE(v.muted);
}

TEST(AudioVolumeOnPulse, WithoutAServerTheFallbacksHold) {
  AudioVolume volume(platform::make_pulse_audio_endpoint({.server = "unix:/nonexistent/qn-pulse"}));
  EXPECT_EQ(volume.read_master_volume(), (MasterVolume{0.5f, false}));
  volume.toggle_mute();
  EXPECT_EQ(volume.read_master_volume(), (MasterVolume{0.5f, false}));
}

}  // namespace
}  // namespace qn::media
