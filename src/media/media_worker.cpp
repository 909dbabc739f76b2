#include "media/media_worker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/numeric.h"
#include "base/thread.h"

namespace qn::media {
namespace {

using std::chrono::milliseconds;

double seconds_between(Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); }

// A reading that is not a finite number is no reading.
std::optional<double> finite(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

class SharedMediaSource final : public MediaSource {
 public:
  explicit SharedMediaSource(SharedMediaState state) : state_(std::move(state)) {}
  MediaState copy() const override { return state_->read(); }

 private:
  SharedMediaState state_;
};

class ChannelMediaCommands final : public MediaCommands {
 public:
  ChannelMediaCommands(Sender<MediaCommand> sender, std::shared_ptr<CommandWake> wake)
      : sender_(std::move(sender)), wake_(std::move(wake)) {}
  ~ChannelMediaCommands() override {
    sender_ = Sender<MediaCommand>();  // gone first, so the woken worker finds nobody left to wait for
    wake_->wake();
  }
  ChannelMediaCommands(const ChannelMediaCommands&) = delete;
  ChannelMediaCommands& operator=(const ChannelMediaCommands&) = delete;
  void send(MediaCommand command) override {
    if (sender_.send(command)) wake_->wake();
  }

 private:
  Sender<MediaCommand> sender_;
  std::shared_ptr<CommandWake> wake_;
};

}  // namespace

void CommandWake::set(std::shared_ptr<platform::MediaWake> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void CommandWake::wake() const {
  std::shared_ptr<platform::MediaWake> wake;
  {
    std::lock_guard lock(mutex_);
    wake = wake_;
  }
  if (wake) wake->wake();
}

MediaWorker::MediaWorker(MediaWorkerDeps deps, SharedMediaState state)
    : deps_(std::move(deps)), state_(std::move(state)) {
  const Instant now = deps_.clock->now();
  last_props_read_ = now - PROPERTY_BACKDATE;
  request_manager_if_absent();
  last_poll_ = deps_.clock->now();
  reopen_output(last_poll_);
}

void MediaWorker::request_manager_if_absent() {
  if (manager_ || !deps_.request_manager) return;
  if (auto manager = deps_.request_manager(); manager && *manager) {
    manager_ = std::move(*manager);
    if (deps_.command_wake) deps_.command_wake->set(manager_->wake());
  }
}

void MediaWorker::wait_for_players() {
  if (manager_) manager_->wait_for_change(std::nullopt);
}

void MediaWorker::execute(MediaCommand command) {
  if (!manager_) return;
  auto session = manager_->current_session();
  if (!session || !*session) return;  // dropped, not kept for later
  platform::MediaSession& s = **session;
  switch (command) {
    case MediaCommand::PlayPause:
      (void)s.toggle_play_pause();
      break;
    case MediaCommand::Next:
      (void)s.skip_next();
      break;
    case MediaCommand::Previous:
      (void)s.skip_previous();
      break;
  }
  // A skip changes the track: the next poll reads the properties whatever the player answered.
  if (command != MediaCommand::PlayPause) last_props_read_ = deps_.clock->now() - PROPERTY_BACKDATE;
}

MediaWait MediaWorker::poll() {
  const Instant now = deps_.clock->now();
  std::unique_ptr<platform::MediaSession> session;
  bool looked_up = false;
  if (manager_) {
    if (auto current = manager_->current_session()) {
      session = std::move(*current);
      looked_up = true;
    }
  }
  if (!session) {
    publish_no_session(now);
    // No player at all: nothing to poll until one comes. Without a manager, or after a failed
    // lookup, there is nothing to wait on but the next try.
    if (looked_up) return std::nullopt;
    return MEDIA_WAIT_IDLE;
  }
  return poll_session(*session, now);
}

bool MediaWorker::read_properties(platform::MediaSession& session, Instant now) {
  last_props_read_ = now;  // before the request: a failed one is not retried until due again
  auto props = session.properties();
  if (!props) return false;  // the texts stay as they were
  title_ = props->title.value_or("");
  artist_ = props->artist.value_or("");
  album_ = props->album.value_or("");
  std::string key = title_ + "|" + artist_;
  if (key == track_key_) return false;  // an album change alone is no new track
  track_key_ = std::move(key);
  // The cover is read once per track; a track whose cover cannot be had keeps none.
  thumbnail_.reset();
  if (props->cover) {
    auto bytes = props->cover->read(MAX_COVER_BYTES);
    if (bytes && !bytes->empty() && bytes->size() <= MAX_COVER_BYTES)
      thumbnail_ = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  }
  ++thumbnail_generation_;
  return true;
}

void MediaWorker::reopen_output(Instant now) {
  meter_open_ = deps_.audio && deps_.audio->open_meter().has_value();
  volume_open_ = deps_.audio && deps_.audio->open_volume().has_value();
  meter_opened_at_ = now;
}

// The meter only listens while a session plays.
void MediaWorker::run_meter(bool running) {
  if (!deps_.audio || meter_running_ == running) return;
  deps_.audio->set_meter_running(running);
  meter_running_ = running;
}

std::chrono::milliseconds MediaWorker::poll_session(platform::MediaSession& session, Instant now) {
  // Playback and timeline.
  const auto status = session.playback_status();
  const bool playing = status && *status == platform::PlaybackStatus::Playing;
  double raw = 0, dur = 0;
  bool position_ok = false;
  std::optional<Instant> updated;
  if (auto timeline = session.timeline()) {
    if (auto p = finite(timeline->position)) {
      raw = std::max(0.0, *p);
      position_ok = true;
    }
    dur = std::max(0.0, finite(timeline->end).value_or(0.0));
    updated = timeline->updated_at;
  }

  // The properties: on a new duration, while the title is empty, when the track restarted, or when due.
  bool track_change = false;
  if (std::abs(dur - prev_duration_) > DURATION_CHANGE_SECS || title_.empty() ||
      (raw < 2.0 && last_raw_position_ > 5.0) || now - last_props_read_ >= PROPERTY_REFRESH) {
    track_change = read_properties(session, now);
  }

  const Instant now2 = deps_.clock->now();

  // Output state.
  if (!meter_open_ || now - meter_opened_at_ >= METER_REOPEN) reopen_output(now);
  run_meter(playing);
  bool silent = false;
  if (volume_open_) {
    const auto muted = deps_.audio->muted();
    const auto volume = deps_.audio->master_volume();
    silent = (muted && *muted) || (volume && *volume < TURNED_DOWN);
  }
  float level = 0;
  bool meter_heard = false;
  if (meter_open_) {
    if (auto peak = deps_.audio->peak()) {
      level = clamp01(*peak);
      meter_heard = true;
    } else {
      meter_open_ = false;  // opened again at the next poll
    }
  }

  // Audio evidence and the stall rule. A meter that is missing or failed counts as evidence: a
  // broken meter must never freeze the position mid-track; holding is for real silence.
  const double est = estimate_;
  const bool evidence = level > AUDIBLE_PEAK || silent || !meter_heard;
  bool stalled = false, hold_at_zero = false;
  if (evidence) {
    audio_confirmed_ = true;
    quiet_since_.reset();
  } else if (!playing) {
    quiet_since_.reset();
    if (track_change) audio_confirmed_ = false;
    hold_at_zero = est < START_HOLD_POSITION_SECS;
  } else {
    if (track_change) {
      audio_confirmed_ = false;
      quiet_since_ = now2;
    } else if (!quiet_since_) {
      quiet_since_ = now2;
    }
    const auto quiet = now2 - *quiet_since_;
    stalled = audio_confirmed_ ? quiet >= DROP_OUT_STALL : (est < START_HOLD_POSITION_SECS && quiet < START_HOLD);
    hold_at_zero = est < START_HOLD_POSITION_SECS;
  }

  // The position estimate.
  const double age = updated ? seconds_between(*updated, now2) : -1.0;
  const double ext = !position_ok ? 0.0 : (playing && age >= 0 && age <= 3600) ? raw + age : raw;
  if (track_change) {
    estimate_ = hold_at_zero ? 0.0 : ext;
    last_updated_ = updated;
    last_raw_position_ = raw;
  } else {
    if (prev_playing_ && !stalled) estimate_ += std::max(0.0, seconds_between(last_poll_, now2));
    if (position_ok) {
      const bool resync = std::abs(raw - last_raw_position_) > 0.05 || (updated && updated != last_updated_) ||
                          playing != prev_playing_;
      if (resync) {
        estimate_ = ext;
        last_updated_ = updated;
        last_raw_position_ = raw;
      } else if (age >= 0 && age < 4 && !stalled) {
        const double d = ext - estimate_;
        if (std::abs(d) > 0.45) {
          estimate_ = ext;
        } else if (std::abs(d) > 0.06) {
          estimate_ += 0.3 * d;
        }
      }
    }
  }
  if (dur > 0) estimate_ = std::min(dur, std::max(0.0, estimate_));
  last_poll_ = now2;
  prev_duration_ = dur;
  prev_playing_ = playing;

  // Publication: the new record is built outside the lock; the lock covers the comparison and the swap.
  MediaState next;
  next.title = title_;
  next.artist = artist_;
  next.album = album_;
  next.updated_at = now2;
  next.position = estimate_;
  next.duration = dur;
  next.thumbnail = thumbnail_;
  next.thumbnail_generation = thumbnail_generation_;
  next.level = level;
  next.has_session = true;
  next.playing = playing;
  next.audio_stalled = stalled;
  state_->write([&](MediaState& old) {
    const bool changed = !old.has_session || old.title != next.title || old.artist != next.artist ||
                         old.album != next.album || old.playing != next.playing ||
                         old.audio_stalled != next.audio_stalled ||
                         old.thumbnail_generation != next.thumbnail_generation ||
                         std::abs(old.duration - next.duration) > DURATION_CHANGE_SECS ||
                         std::abs(media_position(old, now2) - next.position) > POSITION_TOLERANCE_SECS;
    if (changed) ++generation_;
    next.generation = generation_;
    std::swap(old, next);
  });
  // `next` now holds the old record, released here outside the lock.
  return playing ? MEDIA_WAIT_PLAYING : MEDIA_WAIT_IDLE;
}

void MediaWorker::publish_no_session(Instant now) {
  title_.clear();
  artist_.clear();
  album_.clear();
  track_key_.clear();
  thumbnail_.reset();  // thumbnail_generation_ stays: a reader also looks at has_session
  estimate_ = 0;
  last_raw_position_ = -1;
  last_updated_.reset();
  prev_playing_ = false;
  audio_confirmed_ = false;
  quiet_since_.reset();
  run_meter(false);

  MediaState next;
  next.updated_at = now;
  next.thumbnail_generation = thumbnail_generation_;
  state_->write([&](MediaState& old) {
    const bool changed = old.has_session || !old.title.empty() || !old.artist.empty() || !old.album.empty() ||
                         old.playing || old.audio_stalled || old.thumbnail_generation != thumbnail_generation_ ||
                         std::abs(old.duration) > DURATION_CHANGE_SECS ||
                         std::abs(media_position(old, now)) > POSITION_TOLERANCE_SECS;
    if (changed) ++generation_;
    next.generation = generation_;
    std::swap(old, next);
  });
}

void run_media_worker(Receiver<MediaCommand> commands, SharedMediaState state, MediaWorkerDeps deps, CommandWait wait) {
  if (!wait) {
    wait = [](Receiver<MediaCommand>& rx, milliseconds limit) { return rx.recv_for(limit); };
  }
  MediaWorker worker(std::move(deps), std::move(state));
  for (;;) {
    worker.request_manager_if_absent();
    for (;;) {
      auto queued = commands.try_recv();
      if (!queued) {
        if (queued.error() == RecvError::Disconnected) return;
        break;
      }
      worker.execute(*queued);
    }
    const MediaWait limit = worker.poll();
    if (!limit) {
      // Without a session: until a player comes or a command does; a command is taken at the
      // next turn's step above.
      worker.wait_for_players();
      continue;
    }
    auto command = wait(commands, *limit);
    if (command) {
      worker.execute(*command);  // and the next turn starts at once
    } else if (command.error() == RecvError::Disconnected) {
      return;  // nobody can send any more: nothing left to follow for
    }
  }
}

MediaHandles start_media_worker(MediaWorkerDeps deps) {
  if (!deps.command_wake) deps.command_wake = std::make_shared<CommandWake>();
  auto wake = deps.command_wake;
  MediaState initial;
  initial.updated_at = deps.clock->now();
  auto state = make_shared_record<MediaState>(std::move(initial));
  auto [sender, receiver] = unbounded_channel<MediaCommand>();
  // std::function wants a copyable body; the receiver is handed over through a shared box.
  auto box = std::make_shared<Receiver<MediaCommand>>(std::move(receiver));
  auto thread = spawn_named("quartzNook media", [box, state, deps = std::move(deps)]() mutable {
    run_media_worker(std::move(*box), state, std::move(deps));
  });
  if (!thread) {
    auto absent = std::make_shared<AbsentMedia>();
    return {absent, absent};
  }
  thread->detach();
  return {std::make_shared<SharedMediaSource>(std::move(state)),
          std::make_shared<ChannelMediaCommands>(std::move(sender), std::move(wake))};
}

}  // namespace qn::media
