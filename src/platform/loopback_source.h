#pragma once
// What the computer plays, captured: a loopback recording of the default audio output. The source
// opens one capture session at a time; a session reads the output's packets in the order they
// were played until it is dropped, which stops the recording.
//
// Threading: a source and its sessions are used by one thread (the smart-lyrics capture thread).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

namespace qn::platform {

enum class LoopbackError : uint8_t {
  NoServer,  // no sound server to talk to
  NoDevice,  // no default output device
  Failed,    // a request failed, or did not finish in time
};

// How a packet's samples are laid out: interleaved, one value per channel per sample frame.
enum class SampleLayout : uint8_t {
  Float32,     // native-endian IEEE floats, full scale ±1
  Int16,       // native-endian signed 16-bit integers, full scale ±32768
  Unreadable,  // anything else: the frames are there, their values cannot be read
};

struct LoopbackFormat {
  uint32_t rate = 0;      // sample frames per second, as the device reports it
  uint32_t channels = 0;  // as the device reports it (0 is possible)
  SampleLayout layout = SampleLayout::Unreadable;
};

struct LoopbackPacket {
  // The samples; empty for a silent packet, and valid until release_packet.
  std::span<const std::byte> data;
  uint64_t frames = 0;  // sample frames in the packet (also for a silent one)
  bool silent = false;  // the output played silence: data holds nothing to read
  // The output's own linear volume (1 = full) when the recording is taken after it, so that the
  // reader can undo it; 1 when the capture is not affected by the output's volume.
  float volume = 1.0f;
};

// One running capture. Dropping it stops the recording and releases everything it holds.
class LoopbackCapture {
 public:
  virtual ~LoopbackCapture() = default;
  // The format of every packet of this session.
  virtual LoopbackFormat format() const = 0;
  // The size, in sample frames, of the packet waiting to be read; 0 when none waits. Never waits
  // itself.
  [[nodiscard]] virtual std::expected<uint64_t, LoopbackError> next_packet_size() = 0;
  // The waiting packet. Call only after next_packet_size gave a size above 0.
  [[nodiscard]] virtual std::expected<LoopbackPacket, LoopbackError> read_packet() = 0;
  // Gives the packet of read_packet back, whole.
  [[nodiscard]] virtual std::expected<void, LoopbackError> release_packet() = 0;
};

class LoopbackSource {
 public:
  virtual ~LoopbackSource() = default;
  // Starts recording what the default output plays now, in that output's own rate and channel
  // count. Waits a bounded time for the sound server; a later change of the default output is
  // picked up by the next start.
  [[nodiscard]] virtual std::expected<std::unique_ptr<LoopbackCapture>, LoopbackError> start() = 0;
};

// This desktop's sound server. Never fails: without a server every start fails.
[[nodiscard]] std::unique_ptr<LoopbackSource> make_loopback_source();

}  // namespace qn::platform
