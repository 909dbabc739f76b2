#pragma once
// A media player on a private session bus for tests: it owns an org.mpris.MediaPlayer2.* name on its
// own thread and serves the Player interface (PlaybackStatus, Metadata, Position, PlayPause, Next,
// Previous, the Seeked signal) from a script the test changes at any time. While Playing, Position
// runs on the real clock from where it was last set.
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qn::test {

struct MprisTrack {
  std::string title;
  std::vector<std::string> artists;
  std::string album;
  int64_t length_us = 0;  // 0: no mpris:length
  std::string art_url;    // empty: no mpris:artUrl
  std::string track_id = "/org/qn/track/1";
};

class FakeMprisPlayer {
 public:
  // `name` is the part after "org.mpris.MediaPlayer2.".
  FakeMprisPlayer(const std::string& address, const std::string& name);
  ~FakeMprisPlayer();
  FakeMprisPlayer(const FakeMprisPlayer&) = delete;
  FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

  bool ok() const { return ok_; }
  const std::string& bus_name() const { return bus_name_; }

  void set_status(const std::string& status);  // "Playing", "Paused" or "Stopped"
  void set_track(MprisTrack track);
  void set_position(int64_t us);
  // Moves the position and announces it with Seeked, as a player does on a seek.
  void seek(int64_t us);
  // Reacts to a method call (on the player's thread) before it is answered; it may script the player.
  void on_call(std::function<void(FakeMprisPlayer&, const std::string&)> reaction);

  // The method calls received so far, once there are at least `n` (or after 10 s).
  std::vector<std::string> wait_for_calls(size_t n);
  int64_t position_us();

 private:
  static int get_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                        sd_bus_error*);
  static int get_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*);
  static int get_position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*);
  static int on_method(sd_bus_message* m, void* userdata, sd_bus_error*);
  // Runs `job` on the player's thread and waits for it.
  void on_bus(std::function<void(sd_bus*)> job);
  int64_t position_locked() const;
  void run();

  sd_bus* bus_;
  int wake_;
  bool ok_ = false;
  std::string bus_name_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string status_ = "Stopped";
  MprisTrack track_;
  int64_t position_us_ = 0;
  std::chrono::steady_clock::time_point position_at_ = std::chrono::steady_clock::now();
  std::vector<std::string> calls_;
  std::function<void(FakeMprisPlayer&, const std::string&)> reaction_;
  std::deque<std::function<void(sd_bus*)>> jobs_;
  bool stopping_ = false;
};

}  // namespace qn::test
