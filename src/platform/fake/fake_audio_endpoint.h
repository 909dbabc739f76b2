#pragma once
// An output device scripted by the test: reachable or not, each reading or failing on its own, and a
// log of every change asked for. Every call takes the lock, so a test may script it while a worker
// thread reads it.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_endpoint.h"

namespace qn::platform {

class FakeAudioEndpoint final : public AudioEndpoint {
 public:
  mutable std::mutex mutex;
  // The openings; none = they succeed.
  std::optional<AudioError> volume_open_error, meter_open_error;
  // The readings; none = that read fails.
  std::optional<float> volume = 0.5f;
  std::optional<bool> mute = false;
  std::optional<float> level = 0.0f;  // what the meter hears while it runs
  bool set_fails = false;
  bool meter_running = false;

  int volume_opens = 0, meter_opens = 0, peak_reads = 0;
  std::vector<std::string> changes;  // "volume 0.30", "mute 1", ...

  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex);
    return std::forward<F>(f)(*this);
  }

  std::expected<void, AudioError> open_volume() override {
    std::lock_guard lock(mutex);
    ++volume_opens;
    if (volume_open_error) return std::unexpected(*volume_open_error);
    return {};
  }
  std::expected<float, AudioError> master_volume() override {
    std::lock_guard lock(mutex);
    if (volume_open_error || !volume) return std::unexpected(AudioError::Failed);
    return *volume;
  }
  std::expected<bool, AudioError> muted() override {
    std::lock_guard lock(mutex);
    if (volume_open_error || !mute) return std::unexpected(AudioError::Failed);
    return *mute;
  }
  std::expected<void, AudioError> set_master_volume(float v) override {
    std::lock_guard lock(mutex);
    changes.push_back("volume " + format(v));
    if (volume_open_error || set_fails) return std::unexpected(AudioError::Failed);
    volume = v;
    return {};
  }
  std::expected<void, AudioError> set_muted(bool m) override {
    std::lock_guard lock(mutex);
    changes.push_back(m ? "mute 1" : "mute 0");
    if (volume_open_error || set_fails) return std::unexpected(AudioError::Failed);
    mute = m;
    return {};
  }
  std::expected<void, AudioError> open_meter() override {
    std::lock_guard lock(mutex);
    ++meter_opens;
    if (meter_open_error) return std::unexpected(*meter_open_error);
    return {};
  }
  void set_meter_running(bool running) override {
    std::lock_guard lock(mutex);
    meter_running = running;
  }
  std::expected<float, AudioError> peak() override {
    std::lock_guard lock(mutex);
    ++peak_reads;
    if (meter_open_error || !level) return std::unexpected(AudioError::Failed);
    return meter_running ? *level : 0.0f;
  }

 private:
  static std::string format(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    return buf;
  }
};

}  // namespace qn::platform
