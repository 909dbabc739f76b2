#pragma once
// The default output device's master volume as the overlay reads it for the volume popup and the
// media page's slider.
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
};

// No output device to read: the level a device that cannot be opened reads as.
// TODO(media): replaced by the audio endpoint.
class AbsentVolume final : public VolumeEndpoint {
 public:
  MasterVolume read_master_volume() override { return {}; }
};

}  // namespace qn::media
