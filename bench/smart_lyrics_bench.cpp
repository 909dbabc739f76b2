// The smart-lyrics work on both sides: the capture thread's analysis of one 10 ms packet of stereo
// 48 kHz floats (one pass, no allocation), the overlay's call that takes a frame and no estimate,
// and the estimate over a full ring of 480 frames (81 shifts, at most once every 1.2 s). Target on
// the development machine: a packet well below 20 us, a call without an estimate below 1 us, an
// estimate below 2 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "media/smart_lyrics_analyser.h"
#include "media/smart_lyrics_sync.h"

namespace qn::media {
namespace {

// Two words every 4 s: about 1.2 s of singing, then a pause, so the activity varies and the
// estimate runs all 81 shifts.
std::vector<LyricLine> track_lines() {
  std::vector<LyricLine> lines;
  for (int i = 0; i < 80; ++i) lines.push_back({2.0 + 4.0 * i, "kata demi"});
  return lines;
}

void BM_AnalysePacket(benchmark::State& st) {
  constexpr uint64_t frames = 480;
  std::vector<float> samples(frames * 2);
  for (uint64_t i = 0; i < frames; ++i)
    samples[2 * i] = samples[2 * i + 1] = 0.5f * std::sin(6.2831853f * 1100.0f * static_cast<float>(i) / 48000.0f);
  const platform::LoopbackPacket packet{std::as_bytes(std::span(samples)), frames, false, 0.8f};
  SmartLyricsAnalyser analyser({48000, 2, platform::SampleLayout::Float32});
  for (auto _ : st) {
    analyser.add_packet(packet);
    if (analyser.frame_ready()) benchmark::DoNotOptimize(analyser.take_frame());
  }
}
BENCHMARK(BM_AnalysePacket);

void BM_UpdateWithoutEstimate(benchmark::State& st) {
  auto clock = std::make_shared<TestClock>();
  auto audio = std::make_shared<SmartLyricsAudio>();
  SmartLyricsEstimator sync(audio, clock);
  const std::vector<LyricLine> lines = track_lines();
  double position = 10;
  sync.update_smart_lyrics("lagu|band", true, position, std::span<const LyricLine>(lines), false);
  for (auto _ : st) {
    position += 0.05;
    audio->publish({clock->now(), 0.4f, 0.1f});
    sync.update_smart_lyrics("lagu|band", true, position, std::span<const LyricLine>(lines), false);
  }
  benchmark::DoNotOptimize(sync.offset_secs());
}
BENCHMARK(BM_UpdateWithoutEstimate);

void BM_EstimateFullRing(benchmark::State& st) {
  const std::vector<LyricLine> lines = track_lines();
  const std::vector<LineWindow> windows = build_line_windows(lines);
  std::vector<AudioFrame> frames;
  for (size_t i = 0; i < SMART_FRAME_ROOM; ++i) {
    const double p = 30 + 0.05 * static_cast<double>(i);
    frames.push_back({p, 0.05f + 0.5f * window_weight(windows, p + 0.7), 0});
  }
  if (!estimate_shift(frames, windows)) st.SkipWithError("the frames give no estimate");
  for (auto _ : st) benchmark::DoNotOptimize(estimate_shift(frames, windows));
}
BENCHMARK(BM_EstimateFullRing);

}  // namespace
}  // namespace qn::media
