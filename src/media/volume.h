#pragma once
// The default output device's master volume as the overlay reads it for the volume popup and the
// media page's slider, and sets it from the slider and the mute button.
namespace qn::media {

// Level 0..1 and mute.
struct MasterVolume {
  float level = 0.5f;
  bool muted = false;
  bool operator==(const MasterVolume&) const = default;
};

class VolumeEndpoint {
 public:
  virtual ~VolumeEndpoint() = default;
  // Never fails: (0.5, not muted) when the device cannot be reached.
  virtual MasterVolume read_master_volume() = 0;
  // Sets the master volume to `level` (0..1); with `unmute` the device's mute is switched off as
  // well. A device that cannot be reached is left as it is, silently.
  virtual void set_master_volume(float level, bool unmute) = 0;
  // Flips the device's mute (an unreadable mute counts as off, so the device is muted); a device
  // that cannot be reached is left as it is, silently.
  virtual void toggle_mute() = 0;
};

// No output device to read: the level a device that cannot be opened reads as, and nothing to set.
// The real one is AudioVolume (media/audio_volume.h).
class AbsentVolume final : public VolumeEndpoint {
 public:
  MasterVolume read_master_volume() override { return {}; }
  void set_master_volume(float, bool) override {}
  void toggle_mute() override {}
};

}  // namespace qn::media
