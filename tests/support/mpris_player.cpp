/*
 * Plays a media player on a D-Bus connection, answering from state that test threads change under
 * mu_. Once the constructor has started the thread, run() does the bus work, and other threads
 * hand it jobs through jobs_ and wake it with an eventfd. The property getters and on_method are
 * called from sd_bus_process inside run() and lock mu_ themselves, so run() must not hold it while
 * it dispatches. cv_ announces both a recorded call and an emptied job queue.
 */
#include "support/mpris_player.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "support/deadline.h"
#include "support/fake_watcher.h"

namespace qn::test {
namespace {

constexpr const char* OBJECT = "/org/mpris/MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";

}  // namespace

FakeMprisPlayer::FakeMprisPlayer(const std::string& address, const std::string& name)
    : bus_(connect_bus(address)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      bus_name_("org.mpris.MediaPlayer2." + name) {
  // After any early return ok_ stays false and no thread runs, so on_bus does nothing and the
  // destructor skips the join.
  if (bus_ == nullptr) return;
  // Static because sd-bus goes on using the table after registration.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("PlaybackStatus", "s", get_status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      SD_BUS_PROPERTY("Metadata", "a{sv}", get_metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      SD_BUS_PROPERTY("Position", "x", get_position, 0, 0),
      SD_BUS_METHOD("PlayPause", "", "", on_method, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Next", "", "", on_method, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Previous", "", "", on_method, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("Seeked", "x", 0),
      SD_BUS_VTABLE_END,
  };
  if (sd_bus_add_object_vtable(bus_, nullptr, OBJECT, PLAYER, vtable, this) < 0) return;
  // The name comes after the object, so a client that sees the name appear finds the interface in
  // place. Without flags the request fails when another connection owns the name.
  if (sd_bus_request_name(bus_, bus_name_.c_str(), 0) < 0) return;
  ok_ = true;
  thread_ = std::thread([this] { run(); });
}

FakeMprisPlayer::~FakeMprisPlayer() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    uint64_t one = 1;
    // Wakes the poll in run() at once; otherwise the thread would notice stopping_ only when its
    // timeout ends.
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  ::close(wake_);
}

// The caller holds mu_. Set to 5,000,000 and read 2 s later, this gives about 7,000,000 while
// Playing and 5,000,000 otherwise. The track's length does not cap it.
int64_t FakeMprisPlayer::position_locked() const {
  if (status_ != "Playing") return position_us_;
  return position_us_ +
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - position_at_).count();
}

void FakeMprisPlayer::set_status(const std::string& status) {
  std::lock_guard lock(mu_);
  // The position is settled under the old status before that changes: Playing from 5 s for 2 s and
  // then Paused freezes it at 7 s.
  position_us_ = position_locked();
  position_at_ = std::chrono::steady_clock::now();
  status_ = status;
}

void FakeMprisPlayer::set_track(MprisTrack track) {
  std::lock_guard lock(mu_);
  track_ = std::move(track);
}

void FakeMprisPlayer::set_position(int64_t us) {
  std::lock_guard lock(mu_);
  position_us_ = us;
  position_at_ = std::chrono::steady_clock::now();
}

int64_t FakeMprisPlayer::position_us() {
  std::lock_guard lock(mu_);
  return position_locked();
}

void FakeMprisPlayer::seek(int64_t us) {
  set_position(us);
  // The position is already set when the signal goes out, so a client that reads Position on
  // Seeked gets the new value.
  on_bus([us](sd_bus* bus) { sd_bus_emit_signal(bus, OBJECT, PLAYER, "Seeked", "x", us); });
}

void FakeMprisPlayer::on_call(std::function<void(FakeMprisPlayer&, const std::string&)> reaction) {
  std::lock_guard lock(mu_);
  reaction_ = std::move(reaction);
}

std::vector<std::string> FakeMprisPlayer::wait_for_calls(size_t n) {
  std::unique_lock lock(mu_);
  // After a timeout the list may be shorter than n, so the caller has to check its size.
  cv_.wait_for(lock, scaled(std::chrono::seconds(10)), [&] { return calls_.size() >= n; });
  return calls_;
}

// Call it from a thread other than the player's, since that one has to run the job while this one
// waits.
void FakeMprisPlayer::on_bus(std::function<void(sd_bus*)> job) {
  if (!ok_) return;
  std::unique_lock lock(mu_);
  jobs_.push_back(std::move(job));
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  // run() holds mu_ while it empties the queue, so an empty queue seen here means the job has run,
  // not merely been taken.
  cv_.wait_for(lock, scaled(std::chrono::seconds(10)), [&] { return jobs_.empty(); });
}

int FakeMprisPlayer::get_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                                sd_bus_error*) {
  auto* self = static_cast<FakeMprisPlayer*>(userdata);
  std::lock_guard lock(self->mu_);
  return sd_bus_message_append(reply, "s", self->status_.c_str());
}

int FakeMprisPlayer::get_position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                                  sd_bus_error*) {
  auto* self = static_cast<FakeMprisPlayer*>(userdata);
  std::lock_guard lock(self->mu_);
  return sd_bus_message_append(reply, "x", self->position_locked());
}

int FakeMprisPlayer::get_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                                  sd_bus_error*) {
  auto* self = static_cast<FakeMprisPlayer*>(userdata);
  std::lock_guard lock(self->mu_);
  const MprisTrack& t = self->track_;
  // r keeps the first failure and skips every later step, so the error reaches sd-bus as the
  // getter's result.
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", t.track_id.c_str());
  if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", t.title.c_str());
  if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", t.album.c_str());
  if (r >= 0 && t.length_us > 0) r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", t.length_us);
  if (r >= 0 && !t.art_url.empty()) r = sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s", t.art_url.c_str());
  // The artists are a list of varying length, so their entry is built by hand: dict entry,
  // variant, array. The four closes below end the array, the variant, the entry and the outer
  // dictionary.
  if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "xesam:artist");
  if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "as");
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "s");
  for (const auto& a : t.artists) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", a.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int FakeMprisPlayer::on_method(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FakeMprisPlayer*>(userdata);
  const std::string member = sd_bus_message_get_member(m);
  std::function<void(FakeMprisPlayer&, const std::string&)> reaction;
  {
    std::lock_guard lock(self->mu_);
    // Copied so that it runs without mu_, which the setters it may call lock themselves.
    reaction = self->reaction_;
  }
  if (reaction) reaction(*self, member);
  {
    std::lock_guard lock(self->mu_);
    // Recorded after the reaction, so once wait_for_calls sees the call, the reaction's changes
    // are in place.
    self->calls_.push_back(member);
  }
  self->cv_.notify_all();
  return sd_bus_reply_method_return(m, "");
}

void FakeMprisPlayer::run() {
  for (;;) {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    {
      std::unique_lock lock(mu_);
      if (stopping_) return;
      while (!jobs_.empty()) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Jobs run with mu_ held and must not lock it.
        job(bus_);
      }
      cv_.notify_all();
    }
    sd_bus_flush(bus_);
    // The events are asked for anew each round because what sd-bus waits for changes with its
    // queues.
    pollfd p[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
    if (p[1].revents & POLLIN) {
      uint64_t v;
      // One read resets the counter however many writes there were; the next round runs all queued
      // jobs.
      [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
    }
  }
}

}  // namespace qn::test
