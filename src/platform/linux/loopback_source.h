#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "platform/loopback_source.h"

namespace qn::platform {

// Where and how long the PulseAudio backend looks.
struct LinuxLoopbackOptions {
  // A PulseAudio server string ("unix:/path/native"); empty: the one libpulse finds itself
  // ($PULSE_SERVER, the session's own server). The server is never started for us.
  std::string server;
  // Upper bound of each step of a start (connect, the server's and the sink's data, the stream).
  std::chrono::milliseconds step_timeout{2000};
  // How much the server gathers before it hands a fragment over.
  std::chrono::milliseconds fragment{25};
};

// Records the monitor of the server's default sink, as 32-bit floats in the sink's own rate and
// channel count. The monitor hears the sink after a software volume, so every packet carries that
// volume's linear factor (1 for a sink with a hardware volume), followed while the session runs.
// Each session has its own libpulse main loop, context and stream, iterated only from the session's
// calls, never blocking in next_packet_size.
std::unique_ptr<LoopbackSource> make_linux_loopback_source(LinuxLoopbackOptions options = {});

}  // namespace qn::platform
