#pragma once
// The media worker "quartzNook media": it follows the system's current media session and the default
// audio output, publishes what it sees as one MediaState snapshot per poll, and carries out the
// transport commands the media page sends.
//
// The heart of it is the position estimate: the worker runs its own clock between the session's
// timeline reports, eases it towards them, jumps when they jump, and holds it while the session says
// Playing but the output meter hears nothing although the output is neither muted nor turned down.
//
// Threading: MediaWorker and everything it is given belong to the worker thread; the overlay only
// copies the shared record (read lock) and sends commands (an unbounded channel, never blocking).
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/shared.h"
#include "media/media_state.h"
#include "platform/audio_endpoint.h"
#include "platform/media_sessions.h"

namespace qn::media {

// The wait for a command after each publication with a session (and, without a manager or when
// the lookup failed, before the next try). Without a session the worker waits for the players to
// change or a command instead.
inline constexpr std::chrono::milliseconds MEDIA_WAIT_PLAYING{50}, MEDIA_WAIT_IDLE{250};
// The properties are read again once this much has passed since the last request.
inline constexpr std::chrono::milliseconds PROPERTY_REFRESH{750};
// At start and after Next / Previous the last request is dated this far back: due at once.
inline constexpr std::chrono::seconds PROPERTY_BACKDATE{10};
// The meter and the volume are opened anew this often, following a change of the default device.
inline constexpr std::chrono::seconds METER_REOPEN{4};
// A cover is 1 ..= 8 MiB.
inline constexpr size_t MAX_COVER_BYTES = 8'388'608;

inline constexpr double DURATION_CHANGE_SECS = 0.5;              // property refresh; generation rule
inline constexpr float AUDIBLE_PEAK = 0.0004f;                   // the meter hears something
inline constexpr float TURNED_DOWN = 0.01f;                      // a master volume this low is silence
inline constexpr std::chrono::milliseconds DROP_OUT_STALL{750};  // quiet after sound was heard
inline constexpr std::chrono::milliseconds START_HOLD{1500};     // quiet at a track's start
inline constexpr double START_HOLD_POSITION_SECS = 1.2;          // "at the start" of a track
inline constexpr double POSITION_TOLERANCE_SECS = 0.15;          // generation rule

using SharedMediaState = std::shared_ptr<Shared<MediaState>>;
using MediaManagerRequest =
    std::function<std::expected<std::unique_ptr<platform::MediaSessions>, platform::MediaError>()>;

// How a command sent to the worker ends its wait for the players: the worker puts its manager's
// wake here once it has a manager, and the sender wakes it after each command. Any thread.
class CommandWake {
 public:
  void set(std::shared_ptr<platform::MediaWake> wake);
  void wake() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::MediaWake> wake_;
};

struct MediaWorkerDeps {
  std::shared_ptr<const Clock> clock;
  // Asks for the session manager; called on the worker thread until it succeeds once.
  MediaManagerRequest request_manager;
  // The default output's meter and volume; none: no meter and no volume.
  std::shared_ptr<platform::AudioEndpoint> audio;
  // Where the worker leaves its manager's wake for the command sender; none: no sender wakes it.
  std::shared_ptr<CommandWake> command_wake = {};
};

// What a turn waits for after its publication: a command for at most this long, or, none, a
// command or a change of the players (a lookup found no session: nothing else can change).
using MediaWait = std::optional<std::chrono::milliseconds>;

// The worker's own state and the steps of one turn. run_media_worker loops over them; tests call
// them one by one on a test clock.
class MediaWorker {
 public:
  // The start-up: the properties due at once, a first request for the manager, the meter and the
  // volume opened.
  MediaWorker(MediaWorkerDeps deps, SharedMediaState state);

  // Turn step 1: a manager request while none has been had; a manager once had is kept.
  void request_manager_if_absent();
  // One command, on the session current now; dropped without a manager or a session.
  void execute(MediaCommand command);
  // The session poll (or the no-session publication) and the publication; returns what to wait
  // for before the next turn.
  MediaWait poll();
  // The wait of a turn whose lookup found no session: until the players may have changed or the
  // command wake is given. Returns at once without a manager.
  void wait_for_players();

 private:
  bool read_properties(platform::MediaSession& session, Instant now);
  void reopen_output(Instant now);
  void run_meter(bool running);
  std::chrono::milliseconds poll_session(platform::MediaSession& session, Instant now);
  void publish_no_session(Instant now);

  MediaWorkerDeps deps_;
  SharedMediaState state_;

  std::unique_ptr<platform::MediaSessions> manager_;
  bool meter_open_ = false;
  bool volume_open_ = false;
  std::optional<bool> meter_running_;
  Instant meter_opened_at_{};
  Instant last_props_read_{};
  std::string title_, artist_, album_;
  std::string track_key_;
  std::shared_ptr<const std::vector<uint8_t>> thumbnail_;
  uint64_t thumbnail_generation_ = 0;
  uint64_t generation_ = 0;
  double estimate_ = 0;
  double last_raw_position_ = -1;
  std::optional<Instant> last_updated_;
  double prev_duration_ = 0;
  bool prev_playing_ = false;
  Instant last_poll_{};
  bool audio_confirmed_ = false;
  std::optional<Instant> quiet_since_;
};

// How the loop waits for a command, at most `limit`; the default waits in real time.
using CommandWait =
    std::function<std::expected<MediaCommand, RecvError>(Receiver<MediaCommand>&, std::chrono::milliseconds limit)>;

// The body of "quartzNook media": turns until every sender of the channel is gone (the overlay keeps
// its sender for the life of the process, so in the program it runs until the process ends). A
// sender wakes deps.command_wake after each command and when it goes, so that a wait for the
// players ends for it.
void run_media_worker(Receiver<MediaCommand> commands, SharedMediaState state, MediaWorkerDeps deps,
                      CommandWait wait = {});

// The overlay's ends of the worker: the snapshot to copy and the commands to send.
struct MediaHandles {
  std::shared_ptr<MediaSource> source;
  std::shared_ptr<MediaCommands> commands;
};

// Creates the record (empty, updated now) and the channel and starts the thread, detached. When the
// thread cannot be started, the absent handles: no session, commands go nowhere.
MediaHandles start_media_worker(MediaWorkerDeps deps);

}  // namespace qn::media
