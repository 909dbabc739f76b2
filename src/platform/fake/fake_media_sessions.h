#pragma once
// Media sessions scripted by the test: one current session (or none, or a failing lookup) with its
// status, timeline, properties and cover, and a log of what was asked. The script is shared, so a
// test keeps changing it while the worker owns the manager; every access takes the script's lock.
// A wait for the players ends when the test changes them (change_players), on the manager's wake,
// or at its limit, in real time.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media_sessions.h"

namespace qn::platform {

struct FakeMediaSession {
  std::expected<PlaybackStatus, MediaError> status = PlaybackStatus::Playing;
  std::expected<MediaTimeline, MediaError> timeline = MediaTimeline{};
  // The properties request as a whole; one field none = that property's read fails.
  std::optional<MediaError> properties_error;
  std::optional<std::string> title, artist, album;
  // No cover at all, or a cover whose read gives these bytes or this error.
  bool has_cover = false;
  std::expected<std::vector<uint8_t>, MediaError> cover = std::vector<uint8_t>{};
  // A command that fails after it is logged.
  std::optional<MediaError> command_error;
};

struct FakeMediaScript {
  mutable std::mutex mutex;
  // The manager: requests fail while this is false.
  bool manager_available = true;
  // The current-session lookup: fails with this error, else gives `session` (none: no session).
  std::optional<MediaError> lookup_error;
  std::optional<FakeMediaSession> session;
  // Called under the lock after a command was logged, with the script: a player's reaction.
  std::function<void(FakeMediaScript&, const std::string&)> on_command;

  // What was asked.
  int manager_requests = 0;
  int lookups = 0;
  int property_reads = 0;
  int cover_reads = 0;
  std::vector<size_t> cover_limits;
  std::vector<std::string> commands;  // "PlayPause", "Next", "Previous"

  // The waits for the players: their limits (none: no limit) as asked, and whether one is in progress.
  std::vector<std::optional<std::chrono::milliseconds>> wait_limits;
  bool waiting = false;
  // Set by change_players and by the wake, taken by the wait; a lookup clears players_changed.
  bool players_changed = false;
  bool woken = false;
  std::condition_variable changed;

  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex);
    return std::forward<F>(f)(*this);
  }
  // Scripts a change of the players (a session that comes or goes) and ends a wait for them.
  template <class F>
  void change_players(F&& f) {
    {
      std::lock_guard lock(mutex);
      std::forward<F>(f)(*this);
      players_changed = true;
    }
    changed.notify_all();
  }
};

namespace fake_media_detail {

class Cover final : public MediaCover {
 public:
  explicit Cover(std::shared_ptr<FakeMediaScript> script, std::expected<std::vector<uint8_t>, MediaError> bytes)
      : script_(std::move(script)), bytes_(std::move(bytes)) {}
  std::expected<std::vector<uint8_t>, MediaError> read(size_t limit) override {
    script_->with([&](FakeMediaScript& s) {
      ++s.cover_reads;
      s.cover_limits.push_back(limit);
    });
    if (!bytes_) return std::unexpected(bytes_.error());
    if (bytes_->empty() || bytes_->size() > limit) return std::unexpected(MediaError::Failed);
    return *bytes_;
  }

 private:
  std::shared_ptr<FakeMediaScript> script_;
  std::expected<std::vector<uint8_t>, MediaError> bytes_;
};

// Answers from the script as it is at each call, like a player that changes between calls.
class Session final : public MediaSession {
 public:
  explicit Session(std::shared_ptr<FakeMediaScript> script) : script_(std::move(script)) {}

  std::expected<PlaybackStatus, MediaError> playback_status() override {
    return script_->with([](FakeMediaScript& s) -> std::expected<PlaybackStatus, MediaError> {
      if (!s.session) return std::unexpected(MediaError::Failed);
      return s.session->status;
    });
  }
  std::expected<MediaTimeline, MediaError> timeline() override {
    return script_->with([](FakeMediaScript& s) -> std::expected<MediaTimeline, MediaError> {
      if (!s.session) return std::unexpected(MediaError::Failed);
      return s.session->timeline;
    });
  }
  std::expected<MediaProperties, MediaError> properties() override {
    return script_->with([&](FakeMediaScript& s) -> std::expected<MediaProperties, MediaError> {
      ++s.property_reads;
      if (!s.session) return std::unexpected(MediaError::Failed);
      if (s.session->properties_error) return std::unexpected(*s.session->properties_error);
      MediaProperties p{s.session->title, s.session->artist, s.session->album, nullptr};
      if (s.session->has_cover) p.cover = std::make_unique<Cover>(script_, s.session->cover);
      return p;
    });
  }
  std::expected<void, MediaError> toggle_play_pause() override { return command("PlayPause"); }
  std::expected<void, MediaError> skip_next() override { return command("Next"); }
  std::expected<void, MediaError> skip_previous() override { return command("Previous"); }

 private:
  std::expected<void, MediaError> command(const char* name) {
    return script_->with([&](FakeMediaScript& s) -> std::expected<void, MediaError> {
      s.commands.emplace_back(name);
      std::optional<MediaError> error = s.session ? s.session->command_error : MediaError::Failed;
      if (s.on_command) s.on_command(s, name);
      if (error) return std::unexpected(*error);
      return {};
    });
  }

  std::shared_ptr<FakeMediaScript> script_;
};

}  // namespace fake_media_detail

namespace fake_media_detail {

class Wake final : public MediaWake {
 public:
  explicit Wake(std::shared_ptr<FakeMediaScript> script) : script_(std::move(script)) {}
  void wake() override {
    script_->with([](FakeMediaScript& s) { s.woken = true; });
    script_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeMediaScript> script_;
};

}  // namespace fake_media_detail

class FakeMediaSessions final : public MediaSessions {
 public:
  explicit FakeMediaSessions(std::shared_ptr<FakeMediaScript> script)
      : script_(std::move(script)), wake_(std::make_shared<fake_media_detail::Wake>(script_)) {}
  std::expected<std::unique_ptr<MediaSession>, MediaError> current_session() override {
    return script_->with([&](FakeMediaScript& s) -> std::expected<std::unique_ptr<MediaSession>, MediaError> {
      ++s.lookups;
      s.players_changed = false;
      if (s.lookup_error) return std::unexpected(*s.lookup_error);
      if (!s.session) return std::unique_ptr<MediaSession>();
      return std::make_unique<fake_media_detail::Session>(script_);
    });
  }
  std::shared_ptr<MediaWake> wake() override { return wake_; }
  void wait_for_change(std::optional<std::chrono::milliseconds> limit) override {
    std::unique_lock lock(script_->mutex);
    FakeMediaScript& s = *script_;
    s.wait_limits.push_back(limit);
    s.waiting = true;
    const auto done = [&] { return s.players_changed || s.woken; };
    if (limit) {
      s.changed.wait_for(lock, *limit, done);
    } else {
      s.changed.wait(lock, done);
    }
    s.woken = false;
    s.waiting = false;
  }

 private:
  std::shared_ptr<FakeMediaScript> script_;
  std::shared_ptr<MediaWake> wake_;
};

// A manager request against the script: fails while the script says the manager is unavailable.
inline std::function<std::expected<std::unique_ptr<MediaSessions>, MediaError>()> fake_media_manager(
    std::shared_ptr<FakeMediaScript> script) {
  return [script]() -> std::expected<std::unique_ptr<MediaSessions>, MediaError> {
    const bool available = script->with([](FakeMediaScript& s) {
      ++s.manager_requests;
      return s.manager_available;
    });
    if (!available) return std::unexpected(MediaError::Unavailable);
    return std::make_unique<FakeMediaSessions>(script);
  };
}

}  // namespace qn::platform
