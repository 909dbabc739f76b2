#pragma once
// The default audio output device: its master volume and mute, and a peak meter of what it plays.
// An opening finds the device that is the default now, as far as the system has told us, so a change
// of the default device shows at the next opening; the reads in between read the device last opened.
// Changes made elsewhere arrive shortly after they happen; changes made here are read back at once.
//
// Threading: one endpoint serves the whole process; every operation may be called from any thread.
// No operation waits longer than about a second.
#include <cstdint>
#include <expected>
#include <memory>

namespace qn::platform {

enum class AudioError : uint8_t {
  NoServer,  // no sound server to talk to
  NoDevice,  // no default output device
  Failed,    // the request failed or did not finish in time
};

class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;

  // Volume and mute. open_volume finds the default device; the getters read what was last heard
  // of it (the volume as the loudest channel, 1 = the device's full volume, not clamped).
  [[nodiscard]] virtual std::expected<void, AudioError> open_volume() = 0;
  [[nodiscard]] virtual std::expected<float, AudioError> master_volume() = 0;
  [[nodiscard]] virtual std::expected<bool, AudioError> muted() = 0;
  // Sets the loudest channel to `level` (0..1), keeping the balance between channels. The getters
  // give the new value as soon as this returns.
  [[nodiscard]] virtual std::expected<void, AudioError> set_master_volume(float level) = 0;
  [[nodiscard]] virtual std::expected<void, AudioError> set_muted(bool muted) = 0;

  // The peak meter. open_meter attaches it to the default device; peak gives the loudest sample
  // (0..1) since the previous read, or the last one when none came since. While the meter is not
  // running it costs nothing and reads 0.
  [[nodiscard]] virtual std::expected<void, AudioError> open_meter() = 0;
  virtual void set_meter_running(bool running) = 0;
  [[nodiscard]] virtual std::expected<float, AudioError> peak() = 0;
};

// This desktop's sound server. Never fails: without a server every operation fails until one is
// reachable.
[[nodiscard]] std::shared_ptr<AudioEndpoint> make_audio_endpoint();

}  // namespace qn::platform
