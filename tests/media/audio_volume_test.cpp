// The overlay's master volume over a scripted output device: every fallback the popup and the slider
// rely on.
#include "media/audio_volume.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_audio_endpoint.h"

namespace qn::media {
namespace {

using platform::AudioError;
using platform::FakeAudioEndpoint;

TEST(AudioVolume, ReadingsAndTheirFallbacks) {
  // An empty `volume` or `mute` scripts a reading that fails, while `open_error` scripts a device
  // that cannot be opened at all.
  struct Case {
    const char* name;
    std::optional<AudioError> open_error;
    std::optional<float> volume;
    std::optional<bool> mute;
    MasterVolume expected;
  };
  // When the device does not open, both readings are dropped: those rows script a mute of true and
  // still expect half volume, unmuted. When it opens, each reading falls back by itself, volume to
  // 0.5 and mute to false. A readable volume is clamped to 0..1, so 1.5 becomes 1.0.
  const Case cases[] = {
      {"a device", std::nullopt, 0.3f, false, {0.3f, false}},
      {"muted", std::nullopt, 0.7f, true, {0.7f, true}},
      {"no server", AudioError::NoServer, 0.3f, true, {0.5f, false}},
      {"no device", AudioError::NoDevice, 0.3f, true, {0.5f, false}},
      {"volume unreadable keeps the real mute", std::nullopt, std::nullopt, true, {0.5f, true}},
      {"mute unreadable", std::nullopt, 0.2f, std::nullopt, {0.2f, false}},
      {"above full volume is clamped", std::nullopt, 1.5f, false, {1.0f, false}},
      {"below zero is clamped", std::nullopt, -0.25f, false, {0.0f, false}},
  };
  for (const auto& c : cases) {
    auto endpoint = std::make_shared<FakeAudioEndpoint>();
    endpoint->volume_open_error = c.open_error;
    endpoint->volume = c.volume;
    endpoint->mute = c.mute;
    EXPECT_EQ(AudioVolume(endpoint).read_master_volume(), c.expected) << c.name;
  }
  // Having no endpoint at all reads the same as a device that does not open.
  EXPECT_EQ(AudioVolume(nullptr).read_master_volume(), (MasterVolume{0.5f, false}));
}

TEST(AudioVolume, ToggleFlipsTheMuteAndAReadRightAfterSeesIt) {
  auto endpoint = std::make_shared<FakeAudioEndpoint>();
  AudioVolume volume(endpoint);
  volume.toggle_mute();
  EXPECT_TRUE(volume.read_master_volume().muted);
  volume.toggle_mute();
  EXPECT_FALSE(volume.read_master_volume().muted);
  // The log holds what was written to the device: each toggle writes the opposite of the mute it
  // finds.
  EXPECT_EQ(endpoint->changes, (std::vector<std::string>{"mute 1", "mute 0"}));
}

TEST(AudioVolume, ToggleMutesWhenTheMuteIsUnreadableAndDoesNothingWithoutADevice) {
  auto endpoint = std::make_shared<FakeAudioEndpoint>();
  // With no mute to flip, the toggle acts as if the sound were on, and so writes a mute.
  endpoint->mute.reset();
  AudioVolume(endpoint).toggle_mute();
  EXPECT_EQ(endpoint->changes, std::vector<std::string>{"mute 1"});

  auto gone = std::make_shared<FakeAudioEndpoint>();
  gone->volume_open_error = AudioError::NoDevice;
  AudioVolume(gone).toggle_mute();
  EXPECT_TRUE(gone->changes.empty());
}

TEST(AudioVolume, TheSliderSetsTheLevelAndUnmutesOnlyWhenAsked) {
  auto endpoint = std::make_shared<FakeAudioEndpoint>();
  AudioVolume volume(endpoint);
  volume.set_master_volume(0.004f, false);
  volume.set_master_volume(0.42f, true);
  volume.set_master_volume(1.7f, true);
  // The level is written before the unmute, so sound comes back at the new volume. The first call
  // asks for no unmute and logs its level alone, with 0.004 printed as 0.00. The third clamps 1.7
  // to 1.00 and writes "mute 0" again although the second call already did.
  EXPECT_EQ(endpoint->changes,
            (std::vector<std::string>{"volume 0.00", "volume 0.42", "mute 0", "volume 1.00", "mute 0"}));

  auto gone = std::make_shared<FakeAudioEndpoint>();
  gone->volume_open_error = AudioError::NoServer;
  AudioVolume(gone).set_master_volume(0.5f, true);
  EXPECT_TRUE(gone->changes.empty());
}

}  // namespace
}  // namespace qn::media
