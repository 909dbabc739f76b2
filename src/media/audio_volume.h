#pragma once
// The overlay's master volume on the platform's default output device, with the fallbacks the volume
// popup and the media page's slider rely on: a device that cannot be reached reads as (0.5, not
// muted), a level that cannot be read as 0.5 with the real mute, a mute that cannot be read as not
// muted; levels are kept within 0..1.
#include <memory>

#include "media/volume.h"
#include "platform/audio_endpoint.h"

namespace qn::media {

class AudioVolume final : public VolumeEndpoint {
 public:
  explicit AudioVolume(std::shared_ptr<platform::AudioEndpoint> endpoint) : endpoint_(std::move(endpoint)) {}

  MasterVolume read_master_volume() override;
  // Flips the mute. An unreadable mute counts as not muted, so the toggle mutes; without a device
  // nothing happens. A read right after this sees the new mute.
  void toggle_mute() override;
  // The slider: the level (clamped to 0..1) and, with `unmute`, the mute cleared. Without a device
  // nothing happens.
  void set_master_volume(float level, bool unmute) override;

 private:
  std::shared_ptr<platform::AudioEndpoint> endpoint_;
};

}  // namespace qn::media
