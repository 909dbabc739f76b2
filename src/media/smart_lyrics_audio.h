#pragma once
// What the smart-lyrics capture thread hears, as the overlay's estimator reads it: every 50 ms two
// numbers of the vocal band (how strongly it stands out above the noise floor, and how sharply it
// rose), and the switch with which the estimator turns the capture on and off.
//
// Shared between the capture thread (writes the frame) and the overlay thread (reads the frame,
// writes `enabled`). The frame's three values are written together under the lock and then
// `frame_seq` is raised; the reader looks at `frame_seq` without the lock and copies the frame
// under it only when the number moved. Only the latest frame is ever there to read.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace qn::media {

struct SmartLyricsFrame {
  Instant updated_at{};  // when the frame was published
  float energy = 0;      // 0..1: the vocal band above the noise floor
  float onset = 0;       // 0..1: the band's relative rise over the previous frame
};

class SmartLyricsAudio {
 public:
  // Frames published so far.
  std::atomic<uint64_t> frame_seq{0};
  // Capture wanted. The estimator writes it on every overlay frame through set_enabled, which wakes
  // a capture thread waiting for it (a plain store does not: only before the thread runs).
  std::atomic<bool> enabled{false};

  void set_enabled(bool on) {
    if (enabled.exchange(on) != on) enabled.notify_all();
  }
  // Returns once the capture is wanted; without a change of the switch it costs nothing.
  void wait_enabled() const {
    while (!enabled.load()) enabled.wait(false);
  }

  // Stores the frame, then raises frame_seq.
  void publish(const SmartLyricsFrame& frame) {
    {
      std::lock_guard lock(mutex_);
      frame_ = frame;
    }
    frame_seq.fetch_add(1);
  }
  // The last frame published; none before the first.
  std::optional<SmartLyricsFrame> last_frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<SmartLyricsFrame> frame_;
};

}  // namespace qn::media
