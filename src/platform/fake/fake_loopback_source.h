#pragma once
// An output device scripted by the test. Audio "plays" on the test's clock: a session started at
// instant t0 has, at instant t, every whole packet of the first (t - t0) seconds waiting, so a
// reader that sleeps on that clock gets what a real device would have recorded meanwhile. The
// signal comes from a generator (a sine, noise, or any function of the sample frame); packets can
// be flagged silent, samples can be 16-bit integers or an unreadable layout, and starts or reads
// can be made to fail. Every call takes the lock, so a test may script it while a worker reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "platform/loopback_source.h"

namespace qn::platform {

// The value (full scale ±1) of channel `channel` at sample frame `frame` of a session.
using SampleGenerator = std::function<float(uint64_t frame, uint32_t channel)>;

inline SampleGenerator sine_generator(double frequency, float amplitude, uint32_t rate) {
  return [=](uint64_t frame, uint32_t) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) /
                                                   static_cast<double>(rate)));
  };
}

// White noise, the same sequence in every session (a 64-bit LCG on the frame index).
inline SampleGenerator noise_generator(float amplitude, uint64_t seed = 1) {
  return [=](uint64_t frame, uint32_t channel) {
    uint64_t x = (frame * 2 + channel + 1) * 6364136223846793005ull + seed * 1442695040888963407ull;
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 32;
    return amplitude * (static_cast<float>(x % 2000001) / 1000000.0f - 1.0f);
  };
}

class FakeLoopbackSource;

struct FakeLoopbackScript {
  LoopbackFormat format{48000, 2, SampleLayout::Float32};
  SampleGenerator generator = [](uint64_t, uint32_t) { return 0.0f; };
  uint64_t packet_frames = 480;  // 10 ms at 48 kHz
  bool silent = false;           // every packet flagged silent
  float volume = 1.0f;           // the volume each packet reports
  std::optional<LoopbackError> start_error;
  // The session's next_packet_size fails once this many packets were released in it.
  std::optional<uint64_t> fail_after_packets;
};

class FakeLoopbackSource final : public LoopbackSource {
 public:
  explicit FakeLoopbackSource(const Clock& clock) : clock_(clock) {}

  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(script_);
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  int running_sessions() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  uint64_t packets_released() const {
    std::lock_guard lock(mutex_);
    return released_;
  }

  std::expected<std::unique_ptr<LoopbackCapture>, LoopbackError> start() override;

 private:
  friend class FakeLoopbackCapture;
  const Clock& clock_;
  mutable std::mutex mutex_;
  FakeLoopbackScript script_;
  int starts_ = 0;
  int running_ = 0;
  uint64_t released_ = 0;
};

class FakeLoopbackCapture final : public LoopbackCapture {
 public:
  FakeLoopbackCapture(FakeLoopbackSource& source, FakeLoopbackScript script)
      : source_(source), script_(std::move(script)), started_(source.clock_.now()) {}
  ~FakeLoopbackCapture() override {
    std::lock_guard lock(source_.mutex_);
    --source_.running_;
  }

  LoopbackFormat format() const override { return script_.format; }

  std::expected<uint64_t, LoopbackError> next_packet_size() override {
    if (script_.fail_after_packets && released_ >= *script_.fail_after_packets)
      return std::unexpected(LoopbackError::Failed);
    if (held_) return script_.packet_frames;
    // Whole frames played so far, in integers so that 950 ms at 48 kHz are exactly 45600.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(source_.clock_.now() - started_).count();
    const uint64_t played = static_cast<uint64_t>(std::max<int64_t>(ns, 0)) * script_.format.rate / 1'000'000'000u;
    return played >= next_frame_ + script_.packet_frames ? script_.packet_frames : 0;
  }

  std::expected<LoopbackPacket, LoopbackError> read_packet() override {
    held_ = true;
    LoopbackPacket p;
    p.frames = script_.packet_frames;
    p.silent = script_.silent;
    p.volume = script_.volume;
    if (!p.silent) {
      fill(p.frames);
      p.data = bytes_;
    }
    return p;
  }

  std::expected<void, LoopbackError> release_packet() override {
    if (!held_) return std::unexpected(LoopbackError::Failed);
    held_ = false;
    next_frame_ += script_.packet_frames;
    ++released_;
    std::lock_guard lock(source_.mutex_);
    ++source_.released_;
    return {};
  }

 private:
  void fill(uint64_t frames) {
    // A device that reports no channels still delivers one value per frame.
    const uint32_t channels = std::max(script_.format.channels, 1u);
    const size_t values = static_cast<size_t>(frames) * channels;
    switch (script_.format.layout) {
      case SampleLayout::Float32:
        bytes_.resize(values * sizeof(float));
        for (uint64_t f = 0; f < frames; ++f)
          for (uint32_t c = 0; c < channels; ++c) {
            const float v = script_.generator(next_frame_ + f, c);
            std::memcpy(&bytes_[(f * channels + c) * sizeof(float)], &v, sizeof v);
          }
        break;
      case SampleLayout::Int16:
        bytes_.resize(values * sizeof(int16_t));
        for (uint64_t f = 0; f < frames; ++f)
          for (uint32_t c = 0; c < channels; ++c) {
            const float v = std::clamp(script_.generator(next_frame_ + f, c), -1.0f, 1.0f);
            const auto i = static_cast<int16_t>(std::lround(v * 32767.0f));
            std::memcpy(&bytes_[(f * channels + c) * sizeof(int16_t)], &i, sizeof i);
          }
        break;
      case SampleLayout::Unreadable:
        // Loud 24-bit samples, which a reader must not take for anything.
        bytes_.assign(values * 3, std::byte{0x7f});
        break;
    }
  }

  FakeLoopbackSource& source_;
  const FakeLoopbackScript script_;
  const Instant started_;
  uint64_t next_frame_ = 0;
  uint64_t released_ = 0;
  bool held_ = false;
  std::vector<std::byte> bytes_;
};

inline std::expected<std::unique_ptr<LoopbackCapture>, LoopbackError> FakeLoopbackSource::start() {
  std::lock_guard lock(mutex_);
  ++starts_;
  if (script_.start_error) return std::unexpected(*script_.start_error);
  ++running_;
  return std::make_unique<FakeLoopbackCapture>(*this, script_);
}

}  // namespace qn::platform
