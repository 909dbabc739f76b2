#pragma once
// The system's media sessions: the players that offer their playback state, track, timeline, cover
// and transport buttons to the desktop. The media worker asks for the current session on every turn
// and drops the handle at the end of the turn; it never keeps a session. Without a session it waits
// for the players to change instead of asking again.
//
// Threading: a manager and its sessions belong to the one thread that made them (the media worker);
// only a MediaWake is handed to other threads. A session handle must not outlive its manager.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace qn::platform {

enum class MediaError : uint8_t {
  Unavailable,  // the session service cannot be reached
  Failed,       // the call failed or gave nothing
  TimedOut,     // the call did not finish within its bound
};

enum class PlaybackStatus : uint8_t { Stopped, Paused, Playing };

// What the session reported about the timeline, and when that report held.
struct MediaTimeline {
  std::optional<double> position;     // seconds; none when it could not be read
  std::optional<double> end;          // seconds; none when the session gives no length
  std::optional<Instant> updated_at;  // the instant `position` held; none when unknown
};

// A track's cover, read only when asked.
class MediaCover {
 public:
  virtual ~MediaCover() = default;
  // The encoded image bytes exactly as the session supplies them. Fails when the cover cannot be
  // read, is empty, or holds more than `limit` bytes (then at most limit + 1 bytes were read).
  [[nodiscard]] virtual std::expected<std::vector<uint8_t>, MediaError> read(size_t limit) = 0;
};

struct MediaProperties {
  // Each none when that one property could not be read.
  std::optional<std::string> title, artist, album;
  std::unique_ptr<MediaCover> cover;  // none: the track offers no cover
};

class MediaSession {
 public:
  virtual ~MediaSession() = default;
  [[nodiscard]] virtual std::expected<PlaybackStatus, MediaError> playback_status() = 0;
  [[nodiscard]] virtual std::expected<MediaTimeline, MediaError> timeline() = 0;
  [[nodiscard]] virtual std::expected<MediaProperties, MediaError> properties() = 0;
  // The transport buttons; the player decides what they do.
  [[nodiscard]] virtual std::expected<void, MediaError> toggle_play_pause() = 0;
  [[nodiscard]] virtual std::expected<void, MediaError> skip_next() = 0;
  [[nodiscard]] virtual std::expected<void, MediaError> skip_previous() = 0;
};

// Ends a manager's wait_for_change early, from any thread (the media worker's command sender).
class MediaWake {
 public:
  virtual ~MediaWake() = default;
  // Ends the wait in progress; given while none is in progress, it ends the next one at once.
  virtual void wake() = 0;
};

class MediaSessions {
 public:
  virtual ~MediaSessions() = default;
  // The session the desktop counts as current; nullptr when there is none.
  [[nodiscard]] virtual std::expected<std::unique_ptr<MediaSession>, MediaError> current_session() = 0;
  // The wake of this manager's waits, shared with whoever may need to end one.
  [[nodiscard]] virtual std::shared_ptr<MediaWake> wake() = 0;
  // Waits until the players may have changed since the last current_session (a player came or
  // went, or the connection to them broke), the wake was given, or `limit` passed (none: no
  // limit). Returns at once when one of these already happened.
  virtual void wait_for_change(std::optional<std::chrono::milliseconds> limit) = 0;
};

// The session manager of this desktop. Fails when its session service cannot be reached now; the
// caller asks again later. `clock` stamps the timeline reports.
[[nodiscard]] std::expected<std::unique_ptr<MediaSessions>, MediaError> make_media_sessions(
    std::shared_ptr<const Clock> clock);

}  // namespace qn::platform
