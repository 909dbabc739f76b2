#pragma once
// The media session as the rest of the program sees it: the media worker's published snapshot,
// the one-byte transport command and the two handles the overlay holds (a source it copies the
// snapshot from once per tick, a sender for commands). AbsentMedia stands for no media worker:
// no session, commands go nowhere.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"

namespace qn::media {

// The media worker's published snapshot; the tick copies it whole once per tick.
struct MediaState {
  std::string title, artist, album;
  Instant updated_at{};  // when the snapshot was taken
  double position = 0;   // seconds
  double duration = 0;   // seconds, 0 when the session gives none
  // Encoded cover bytes; shared, never copied.
  std::shared_ptr<const std::vector<uint8_t>> thumbnail;
  uint64_t thumbnail_generation = 0;  // raised with each new cover
  uint64_t generation = 0;            // raised when something visible changed
  float level = 0;                    // output peak meter, drives the audio bars
  bool has_session = false;
  bool playing = false;
  bool audio_stalled = false;
};

// The estimated playback position at `now`, in seconds: `position`, moved on by the time since
// `updated_at` while playing and not stalled (an `updated_at` in the future adds nothing), then kept
// within 0 and `duration` (only at least 0 when the duration is unknown).
double media_position(const MediaState& media, Instant now);

enum class MediaCommand : uint8_t { PlayPause = 0, Next = 1, Previous = 2 };

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // A copy taken under the snapshot's read lock.
  virtual MediaState copy() const = 0;
};

class MediaCommands {
 public:
  virtual ~MediaCommands() = default;
  // A failed send (the worker is gone) is ignored.
  virtual void send(MediaCommand command) = 0;
};

// The real ones come from start_media_worker (media/media_worker.h).
class AbsentMedia final : public MediaSource, public MediaCommands {
 public:
  MediaState copy() const override { return {}; }
  void send(MediaCommand) override {}
};

}  // namespace qn::media
