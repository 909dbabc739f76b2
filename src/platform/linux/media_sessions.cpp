// MPRIS players as the system's media sessions.
//
// MPRIS has no "current session" and no time stamp on the position, so the two are made here (the
// rules are in mpris_rules.h). Each turn lists the players and asks all of them for their
// PlaybackStatus at once to choose one; the session handle then reads that player's Position and
// Metadata (the latter once per handle). The Seeked signal and NameOwnerChanged are matched on the
// same connection and dispatched at every lookup, after every position read and while waiting for
// the players to change, so a seek announced since the last read renews the report.
#include "platform/linux/media_sessions.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/bus_connect.h"
#include "platform/linux/mpris_cover.h"
#include "platform/linux/mpris_rules.h"

namespace qn::platform {
namespace {

constexpr const char* OBJECT = "/org/mpris/MediaPlayer2";
constexpr const char* PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";
constexpr const char* BUS_NAME = "org.freedesktop.DBus";
constexpr const char* BUS_PATH = "/org/freedesktop/DBus";

MediaError error_of(int r) { return r == -ETIMEDOUT ? MediaError::TimedOut : MediaError::Failed; }

using Steady = std::chrono::steady_clock;

// The wake of the waits: an eventfd that stays readable from a wake until the wait takes it.
class EventWake final : public MediaWake {
 public:
  EventWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventWake() override {
    if (fd_ >= 0) ::close(fd_);
  }
  EventWake(const EventWake&) = delete;
  EventWake& operator=(const EventWake&) = delete;
  void wake() override {
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
  }
  int fd() const { return fd_; }
  // True when a wake came since the last take.
  bool take() {
    uint64_t n = 0;
    return ::read(fd_, &n, sizeof n) == static_cast<ssize_t>(sizeof n);
  }

 private:
  int fd_;
};

// Owns a slot reference: a pending call's slot cancels the call when dropped.
class BusSlot {
 public:
  BusSlot() = default;
  BusSlot(const BusSlot&) = delete;
  BusSlot& operator=(const BusSlot&) = delete;
  BusSlot(BusSlot&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  BusSlot& operator=(BusSlot&& other) noexcept {
    std::swap(slot_, other.slot_);
    return *this;
  }
  ~BusSlot() { sd_bus_slot_unref(slot_); }
  // For a new call: the last one's slot dropped, the place for the new one.
  sd_bus_slot** out() {
    slot_ = sd_bus_slot_unref(slot_);
    return &slot_;
  }

 private:
  sd_bus_slot* slot_ = nullptr;
};

// Owns a message reference.
struct Message {
  sd_bus_message* m = nullptr;
  Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() { sd_bus_message_unref(m); }
};

struct Metadata {
  std::optional<std::string> title = std::string(), artist = std::string(), album = std::string();
  std::string art_url;
  std::string track_id;
  std::optional<double> length;  // seconds
};

// Reads a variant's string into `out`; another type inside leaves `out` none (that property failed).
bool read_string(sd_bus_message* m, const char* contents, std::optional<std::string>& out) {
  if (std::string_view(contents) != "s" && std::string_view(contents) != "o") {
    out.reset();
    return sd_bus_message_skip(m, "v") >= 0;
  }
  const char* text = nullptr;
  if (sd_bus_message_read(m, "v", contents, &text) < 0) return false;
  out = text;
  return true;
}

// xesam:artist is a list by the specification; some players send one string.
bool read_artist(sd_bus_message* m, const char* contents, std::optional<std::string>& out) {
  if (std::string_view(contents) == "s") return read_string(m, contents, out);
  if (std::string_view(contents) != "as") {
    out.reset();
    return sd_bus_message_skip(m, "v") >= 0;
  }
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "as") < 0) return false;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") < 0) return false;
  std::string joined;
  const char* text = nullptr;
  int r;
  while ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &text)) > 0) {
    if (!joined.empty()) joined += ", ";
    joined += text;
  }
  if (r < 0 || sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0) return false;
  out = std::move(joined);
  return true;
}

// mpris:length is microseconds as an int64; other integer types and doubles are taken too.
bool read_length(sd_bus_message* m, const char* contents, std::optional<double>& out) {
  const char type = std::string_view(contents).size() == 1 ? contents[0] : '\0';
  if (type != 'x' && type != 't' && type != 'i' && type != 'u' && type != 'd') return sd_bus_message_skip(m, "v") >= 0;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0) return false;
  double us = 0;
  int r;
  switch (type) {
    case 'x': {
      int64_t v = 0;
      r = sd_bus_message_read_basic(m, type, &v);
      us = static_cast<double>(v);
      break;
    }
    case 't': {
      uint64_t v = 0;
      r = sd_bus_message_read_basic(m, type, &v);
      us = static_cast<double>(v);
      break;
    }
    case 'i': {
      int32_t v = 0;
      r = sd_bus_message_read_basic(m, type, &v);
      us = static_cast<double>(v);
      break;
    }
    case 'u': {
      uint32_t v = 0;
      r = sd_bus_message_read_basic(m, type, &v);
      us = static_cast<double>(v);
      break;
    }
    default:
      r = sd_bus_message_read_basic(m, type, &us);
      break;
  }
  if (r < 0 || sd_bus_message_exit_container(m) < 0) return false;
  out = us / 1e6;
  return true;
}

// The Metadata property: a variant holding a{sv}.
std::optional<Metadata> read_metadata(sd_bus_message* m) {
  Metadata md;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "a{sv}") < 0) return std::nullopt;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return std::nullopt;
  int r;
  while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &key) < 0) return std::nullopt;
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) < 0 || type != SD_BUS_TYPE_VARIANT || contents == nullptr)
      return std::nullopt;
    const std::string_view k(key);
    bool ok;
    std::optional<std::string> text;
    if (k == "xesam:title") {
      ok = read_string(m, contents, md.title);
    } else if (k == "xesam:album") {
      ok = read_string(m, contents, md.album);
    } else if (k == "xesam:artist") {
      ok = read_artist(m, contents, md.artist);
    } else if (k == "mpris:length") {
      ok = read_length(m, contents, md.length);
    } else if (k == "mpris:artUrl" || k == "mpris:trackid") {
      ok = read_string(m, contents, text);
      if (text) (k == "mpris:artUrl" ? md.art_url : md.track_id) = std::move(*text);
    } else {
      ok = sd_bus_message_skip(m, "v") >= 0;
    }
    if (!ok || sd_bus_message_exit_container(m) < 0) return std::nullopt;
  }
  if (r < 0 || sd_bus_message_exit_container(m) < 0 || sd_bus_message_exit_container(m) < 0) return std::nullopt;
  return md;
}

std::optional<PlaybackStatus> status_from(std::string_view text) {
  if (text == "Playing") return PlaybackStatus::Playing;
  if (text == "Paused") return PlaybackStatus::Paused;
  if (text == "Stopped") return PlaybackStatus::Stopped;
  return std::nullopt;
}

class LinuxMediaSessions;

class MprisCover final : public MediaCover {
 public:
  MprisCover(LinuxMediaSessions& owner, std::string url) : owner_(owner), url_(std::move(url)) {}
  std::expected<std::vector<uint8_t>, MediaError> read(size_t limit) override;

 private:
  LinuxMediaSessions& owner_;
  std::string url_;
};

class MprisSession final : public MediaSession {
 public:
  MprisSession(LinuxMediaSessions& owner, std::string name, std::expected<PlaybackStatus, MediaError> status)
      : owner_(owner), name_(std::move(name)), status_(status) {}

  std::expected<PlaybackStatus, MediaError> playback_status() override { return status_; }
  std::expected<MediaTimeline, MediaError> timeline() override;
  std::expected<MediaProperties, MediaError> properties() override;
  std::expected<void, MediaError> toggle_play_pause() override;
  std::expected<void, MediaError> skip_next() override;
  std::expected<void, MediaError> skip_previous() override;

 private:
  const std::expected<Metadata, MediaError>& metadata();

  LinuxMediaSessions& owner_;
  std::string name_;
  std::expected<PlaybackStatus, MediaError> status_;
  std::optional<std::expected<Metadata, MediaError>> metadata_;
};

class LinuxMediaSessions final : public MediaSessions {
 public:
  LinuxMediaSessions(std::shared_ptr<const Clock> clock, LinuxMediaOptions options)
      : clock_(std::move(clock)), options_(std::move(options)), wake_(std::make_shared<EventWake>()) {}
  ~LinuxMediaSessions() override { disconnect(); }

  bool has_wake() const { return wake_->fd() >= 0; }

  bool connect() {
    if (bus_ != nullptr) return true;
    sd_bus* bus = nullptr;
    int r = linux_impl::open_bus(linux_impl::BusKind::Session, options_.bus_address, &bus);
    if (r >= 0) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(options_.call_timeout).count();
      r = sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(us));
    }
    if (r >= 0) {
      r = sd_bus_match_signal(bus, &seeked_slot_, nullptr, OBJECT, PLAYER_INTERFACE, "Seeked", on_seeked, this);
    }
    if (r >= 0) {
      r = sd_bus_add_match(bus, &owner_slot_,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
                           on_owner_changed, this);
    }
    if (r < 0) {
      seeked_slot_ = sd_bus_slot_unref(seeked_slot_);
      owner_slot_ = sd_bus_slot_unref(owner_slot_);
      if (bus != nullptr) sd_bus_flush_close_unref(bus);
      return false;
    }
    bus_ = bus;
    return true;
  }

  std::expected<std::unique_ptr<MediaSession>, MediaError> current_session() override {
    players_changed_ = false;  // from here on, a change is one this lookup may have missed
    if (!connect()) return std::unexpected(MediaError::Unavailable);
    dispatch_signals();
    auto names = list_players();
    if (!names) {
      drop_if_broken();
      return std::unexpected(names.error());
    }
    std::erase_if(players_, [&](const auto& entry) {
      return std::find(names->begin(), names->end(), entry.first) == names->end();
    });
    for (auto& name : *names) {
      if (!players_.contains(name)) players_[name].owner = name_owner(name);
    }
    ask_statuses(*names);
    std::vector<mpris::PlayerEntry> players;
    std::vector<std::expected<PlaybackStatus, MediaError>> statuses;
    for (auto& name : *names) {
      const auto status = status_of(name);
      players.push_back({name, status.value_or(PlaybackStatus::Stopped)});
      statuses.push_back(status);
    }
    const auto chosen = mpris::choose_player(players, previous_);
    if (!chosen) {
      previous_.clear();
      return std::unique_ptr<MediaSession>();
    }
    previous_ = players[*chosen].name;
    return std::make_unique<MprisSession>(*this, previous_, statuses[*chosen]);
  }

  std::shared_ptr<MediaWake> wake() override { return wake_; }

  void wait_for_change(std::optional<std::chrono::milliseconds> limit) override {
    const Steady::time_point until = limit ? Steady::now() + *limit : Steady::time_point::max();
    for (;;) {
      // Without a connection there is nothing to watch: the next lookup connects again.
      if (bus_ == nullptr) return;
      dispatch_signals();
      if (players_changed_ || bus_ == nullptr || wake_->take()) return;
      const Steady::time_point now = Steady::now();
      if (now >= until) return;
      // The bus's own next deadline (a pending answer's time-out) on CLOCK_MONOTONIC, which is the
      // steady clock's; none is UINT64_MAX.
      uint64_t due_us = UINT64_MAX;
      (void)sd_bus_get_timeout(bus_, &due_us);
      Steady::time_point wake_at = until;
      if (due_us != UINT64_MAX) {
        const auto due = Steady::time_point(std::chrono::microseconds(std::min<uint64_t>(due_us, INT64_MAX / 1000)));
        wake_at = std::min(wake_at, due);
      }
      const int timeout_ms =
          wake_at == Steady::time_point::max()
              ? -1
              : static_cast<int>(std::clamp<int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count(), 0, 60'000));
      const int events = sd_bus_get_events(bus_);
      struct pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? POLLIN : events), 0},
                              {wake_->fd(), POLLIN, 0}};
      if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return;
    }
  }

  // A method call that never starts a service; the answer in `reply`. `args` appends the arguments.
  template <class Append>
  int call(const char* destination, const char* path, const char* interface, const char* member, Message& reply,
           Append&& append) {
    if (bus_ == nullptr) return -ENOTCONN;
    Message m;
    int r = sd_bus_message_new_method_call(bus_, &m.m, destination, path, interface, member);
    if (r >= 0) r = append(m.m);
    if (r >= 0) r = sd_bus_message_set_auto_start(m.m, 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(bus_, m.m, 0, &error, &reply.m);
    sd_bus_error_free(&error);
    if (r < 0) drop_if_broken();
    return r;
  }

  int get_property(const std::string& player, const char* property, Message& reply) {
    return call(player.c_str(), OBJECT, PROPERTIES_INTERFACE, "Get", reply,
                [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", PLAYER_INTERFACE, property); });
  }

  int call_player(const std::string& player, const char* member) {
    Message reply;
    return call(player.c_str(), OBJECT, PLAYER_INTERFACE, member, reply, [](sd_bus_message*) { return 0; });
  }

  // Signals and answers received so far: seeks, players that came, went or changed hands, and
  // status answers.
  void dispatch_signals() {
    if (bus_ == nullptr) return;
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) drop_if_broken();
  }

  // The time stamp for a live position read now: the player's kept report, or a new one.
  mpris::TimelineReport report(const std::string& player, double live, PlaybackStatus status,
                               const std::string& track) {
    auto& p = players_[player];
    const bool seeked = std::exchange(p.seeked, false);
    p.report = mpris::next_report(p.report, live, clock_->now(), status, track, seeked);
    return *p.report;
  }

  http::HttpClient& http() {
    if (!http_) {
      http_ = options_.make_http_client ? options_.make_http_client()
                                        : http::make_curl_client({.user_agent = "quartzNook",
                                                                  .timeout = options_.cover_timeout,
                                                                  .connect_timeout = options_.cover_timeout,
                                                                  .read_timeout = options_.cover_timeout,
                                                                  .max_redirects = 3});
    }
    return *http_;
  }
  std::chrono::milliseconds cover_timeout() const { return options_.cover_timeout; }

 private:
  struct Player {
    std::string owner;  // the unique name, for matching its Seeked signals
    std::optional<mpris::TimelineReport> report;
    bool seeked = false;
    // The PlaybackStatus question: asked of every player at once, answered through on_status.
    BusSlot question;
    bool asking = false;
    std::optional<std::expected<PlaybackStatus, MediaError>> status;  // the last answer
    bool answering = true;  // false from a question that timed out until the player answers one
    bool timed_out = false;  // a time-out the lookup has not scheduled the next question for yet
    Instant ask_again{};     // while not answering: the next question goes out from then on
  };

  // Asks every listed player for its status without waiting on each in turn, then waits, at most a
  // call time-out, for the answers of the players that answered their last question. A player that
  // did not is asked again only every unanswered_retry, and its answer is not waited for.
  void ask_statuses(const std::vector<std::string>& names) {
    const Instant now = clock_->now();
    for (const auto& name : names) {
      Player& p = players_[name];
      if (p.asking || (!p.answering && now < p.ask_again)) continue;
      Message m;
      int r = sd_bus_message_new_method_call(bus_, &m.m, name.c_str(), OBJECT, PROPERTIES_INTERFACE, "Get");
      if (r >= 0) r = sd_bus_message_append(m.m, "ss", PLAYER_INTERFACE, "PlaybackStatus");
      if (r >= 0) r = sd_bus_message_set_auto_start(m.m, 0);
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(options_.call_timeout).count();
      if (r >= 0) r = sd_bus_call_async(bus_, p.question.out(), m.m, on_status, &p, static_cast<uint64_t>(us));
      if (r < 0) {
        p.status = std::unexpected(error_of(r));
        continue;
      }
      p.asking = true;
    }
    const Steady::time_point until = Steady::now() + options_.call_timeout;
    auto awaited = [&] {
      return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        const auto it = players_.find(name);  // one that left meanwhile is gone from players_
        return it != players_.end() && it->second.asking && it->second.answering;
      });
    };
    while (bus_ != nullptr && awaited()) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) {
        drop_if_broken();
        break;
      }
      if (r > 0) continue;
      const Steady::time_point now = Steady::now();
      if (now >= until) break;
      (void)sd_bus_wait(bus_, static_cast<uint64_t>(
                                  std::chrono::duration_cast<std::chrono::microseconds>(until - now).count()));
    }
    for (auto& [name, p] : players_) {
      if (std::exchange(p.timed_out, false)) p.ask_again = clock_->now() + options_.unanswered_retry;
    }
  }

  // The status a lookup goes by: the last answer of a player that answers, a time-out otherwise.
  std::expected<PlaybackStatus, MediaError> status_of(const std::string& name) const {
    const auto it = players_.find(name);
    if (it == players_.end()) return std::unexpected(MediaError::Failed);
    const Player& p = it->second;
    if (!p.answering) return std::unexpected(MediaError::TimedOut);
    if (!p.status) return std::unexpected(MediaError::Failed);
    return *p.status;
  }

  static int on_status(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& p = *static_cast<Player*>(userdata);
    p.asking = false;
    if (sd_bus_message_is_method_error(m, nullptr)) {
      const bool timed_out = sd_bus_message_get_errno(m) == ETIMEDOUT;
      p.status = std::unexpected(timed_out ? MediaError::TimedOut : MediaError::Failed);
      p.answering = !timed_out;
      p.timed_out = timed_out;
      return 0;
    }
    p.answering = true;
    const char* text = nullptr;
    std::optional<PlaybackStatus> status;
    if (sd_bus_message_read(m, "v", "s", &text) >= 0) status = status_from(text);
    if (status) {
      p.status = *status;
    } else {
      p.status = std::unexpected(MediaError::Failed);
    }
    return 0;
  }

  std::expected<std::vector<std::string>, MediaError> list_players() {
    Message reply;
    const int r = call(BUS_NAME, BUS_PATH, BUS_NAME, "ListNames", reply, [](sd_bus_message*) { return 0; });
    if (r < 0) return std::unexpected(error_of(r));
    std::vector<std::string> names;
    if (sd_bus_message_enter_container(reply.m, SD_BUS_TYPE_ARRAY, "s") < 0) return std::unexpected(MediaError::Failed);
    const char* name = nullptr;
    int n;
    while ((n = sd_bus_message_read_basic(reply.m, SD_BUS_TYPE_STRING, &name)) > 0) {
      if (mpris::is_followed_player(name)) names.emplace_back(name);
    }
    if (n < 0) return std::unexpected(MediaError::Failed);
    // The bus lists names in no particular order; sorted, "the first" means the same every turn.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string name_owner(const std::string& player) {
    Message reply;
    if (call(BUS_NAME, BUS_PATH, BUS_NAME, "GetNameOwner", reply,
             [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", player.c_str()); }) < 0)
      return {};
    const char* owner = nullptr;
    if (sd_bus_message_read(reply.m, "s", &owner) < 0) return {};
    return owner;
  }

  static int on_seeked(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<LinuxMediaSessions*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    if (sender == nullptr) return 0;
    for (auto& [name, player] : self->players_) {
      if (player.owner == sender) player.seeked = true;
    }
    return 0;
  }

  static int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<LinuxMediaSessions*>(userdata);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (mpris::is_followed_player(name)) self->players_changed_ = true;
    auto it = self->players_.find(name);
    if (it == self->players_.end()) return 0;
    if (new_owner == nullptr || *new_owner == '\0') {
      self->players_.erase(it);
    } else {
      it->second = Player{new_owner, std::nullopt, false};  // another process: its own timeline
    }
    return 0;
  }

  void drop_if_broken() {
    if (bus_ != nullptr && sd_bus_is_open(bus_) <= 0) disconnect();
  }

  void disconnect() {
    players_.clear();  // their questions first, while the bus is still there to cancel them on
    seeked_slot_ = sd_bus_slot_unref(seeked_slot_);
    owner_slot_ = sd_bus_slot_unref(owner_slot_);
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    players_changed_ = true;  // whoever waits for the players: they are gone with the connection
  }

  std::shared_ptr<const Clock> clock_;
  LinuxMediaOptions options_;
  std::shared_ptr<EventWake> wake_;
  bool players_changed_ = false;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* seeked_slot_ = nullptr;
  sd_bus_slot* owner_slot_ = nullptr;
  std::map<std::string, Player> players_;
  std::string previous_;
  std::unique_ptr<http::HttpClient> http_;
};

const std::expected<Metadata, MediaError>& MprisSession::metadata() {
  if (!metadata_) {
    Message reply;
    const int r = owner_.get_property(name_, "Metadata", reply);
    if (r < 0) {
      metadata_ = std::unexpected(error_of(r));
    } else if (auto md = read_metadata(reply.m)) {
      metadata_ = std::move(*md);
    } else {
      metadata_ = std::unexpected(MediaError::Failed);
    }
  }
  return *metadata_;
}

std::expected<MediaTimeline, MediaError> MprisSession::timeline() {
  Message reply;
  std::optional<double> live;
  if (owner_.get_property(name_, "Position", reply) >= 0) {
    int64_t us = 0;
    if (sd_bus_message_read(reply.m, "v", "x", &us) >= 0) live = static_cast<double>(us) / 1e6;
  }
  // After the read: a Seeked the player sent before answering is queued by now.
  owner_.dispatch_signals();
  const auto& md = metadata();
  if (!live && !md) return std::unexpected(md.error());
  MediaTimeline t;
  if (md) t.end = md->length;
  if (live) {
    const std::string track =
        md ? md->track_id + '\x1f' + md->title.value_or("") + '\x1f' + md->artist.value_or("") : std::string();
    const auto r = owner_.report(name_, *live, status_.value_or(PlaybackStatus::Stopped), track);
    t.position = r.position;
    t.updated_at = r.at;
  }
  return t;
}

std::expected<MediaProperties, MediaError> MprisSession::properties() {
  const auto& md = metadata();
  if (!md) return std::unexpected(md.error());
  MediaProperties p{md->title, md->artist, md->album, nullptr};
  if (!md->art_url.empty()) p.cover = std::make_unique<MprisCover>(owner_, md->art_url);
  return p;
}

std::expected<void, MediaError> MprisSession::toggle_play_pause() {
  if (const int r = owner_.call_player(name_, "PlayPause"); r < 0) return std::unexpected(error_of(r));
  return {};
}
std::expected<void, MediaError> MprisSession::skip_next() {
  if (const int r = owner_.call_player(name_, "Next"); r < 0) return std::unexpected(error_of(r));
  return {};
}
std::expected<void, MediaError> MprisSession::skip_previous() {
  if (const int r = owner_.call_player(name_, "Previous"); r < 0) return std::unexpected(error_of(r));
  return {};
}

std::expected<std::vector<uint8_t>, MediaError> MprisCover::read(size_t limit) {
  if (auto path = mpris::file_url_path(url_)) return mpris::read_file_cover(*path, limit);
  if (url_.starts_with("https://")) return mpris::read_web_cover(owner_.http(), url_, limit, owner_.cover_timeout());
  return std::unexpected(MediaError::Failed);  // http, data and the rest: no cover
}

}  // namespace

std::expected<std::unique_ptr<MediaSessions>, MediaError> make_linux_media_sessions(std::shared_ptr<const Clock> clock,
                                                                                    LinuxMediaOptions options) {
  auto sessions = std::make_unique<LinuxMediaSessions>(std::move(clock), std::move(options));
  if (!sessions->has_wake() || !sessions->connect()) return std::unexpected(MediaError::Unavailable);
  return sessions;
}

std::expected<std::unique_ptr<MediaSessions>, MediaError> make_media_sessions(std::shared_ptr<const Clock> clock) {
  return make_linux_media_sessions(std::move(clock));
}

}  // namespace qn::platform
