#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "platform/audio_endpoint.h"

namespace qn::platform {

struct PulseOptions {
  // The server; empty: libpulse's own choice ($PULSE_SERVER, then the user's runtime folder).
  std::string server;
  // Upper bound of each request, and of connecting.
  std::chrono::milliseconds call_timeout{1000};
  // A server that could not be reached is tried again at most this often.
  std::chrono::milliseconds reconnect_interval{1000};
};

// The default sink of a PulseAudio server (PipeWire's pulse server serves it as well), through one
// client on libpulse's threaded main loop.
//
// Implemented: the default sink, its volume (the loudest channel over PA_VOLUME_NORM) and mute cached
// and kept current by a subscription to sink and server changes (a new default sink empties the cache,
// so the next opening waits for the new sink's answer rather than reading the old one's);
// volume set with the balance kept, mute set, both written to the cache once the server confirmed;
// the peak meter as a PEAK_DETECT record stream on the sink's monitor, corked while not running.
// On a software-volume sink the monitor carries the signal after the sink's volume, so its samples
// are divided by the sink's linear volume (the result clamped to 1): a quiet setting is not silence.
// Not implemented: the sink's own volume events as popups (the overlay polls), per-stream volumes.
[[nodiscard]] std::shared_ptr<AudioEndpoint> make_pulse_audio_endpoint(PulseOptions options = {});

}  // namespace qn::platform
