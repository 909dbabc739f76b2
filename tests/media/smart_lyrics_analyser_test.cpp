// The capture analysis on synthetic sound: tones in and out of the vocal band, silence, the sample
// layouts and the output volume. Expected numbers come from the filter's response at each
// frequency (worked out independently of this code), not from running it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "media/smart_lyrics_analyser.h"
#include "platform/fake/fake_loopback_source.h"

namespace qn::media {
namespace {

using platform::FakeLoopbackScript;
using platform::LoopbackFormat;
using platform::SampleLayout;

// Plays `script` into an analyser, packet by packet, and gives the first `count` frames.
std::vector<AnalysisFrame> analyse(FakeLoopbackScript script, size_t count, float* floor_after = nullptr) {
  TestClock clock;
  platform::FakeLoopbackSource source(clock);
  source.with([&](FakeLoopbackScript& s) { s = std::move(script); });
  auto capture = source.start();
  EXPECT_TRUE(capture);
  const LoopbackFormat format = (*capture)->format();
  SmartLyricsAnalyser analyser(format);
  std::vector<AnalysisFrame> frames;
  const auto packet_time = std::chrono::duration<double>(
      static_cast<double>(source.with([](FakeLoopbackScript& s) { return s.packet_frames; })) /
      std::max(format.rate, 1u));
  while (frames.size() < count) {
    clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(packet_time) + std::chrono::nanoseconds(1));
    auto size = (*capture)->next_packet_size();
    EXPECT_TRUE(size && *size > 0);
    auto packet = (*capture)->read_packet();
    EXPECT_TRUE(packet);
    analyser.add_packet(*packet);
    EXPECT_TRUE((*capture)->release_packet());
    if (analyser.frame_ready()) frames.push_back(analyser.take_frame());
  }
  if (floor_after != nullptr) *floor_after = analyser.noise_floor();
  return frames;
}

FakeLoopbackScript tone(double hz, float amplitude, uint32_t rate = 48000, uint32_t channels = 2,
                        SampleLayout layout = SampleLayout::Float32) {
  FakeLoopbackScript s;
  s.format = {rate, channels, layout};
  s.generator = platform::sine_generator(hz, amplitude, rate);
  s.packet_frames = rate / 100;
  return s;
}

TEST(SmartLyricsAnalyser, FrameLengthIsFiftyMillisecondsOfTheRate) {
  const std::pair<uint32_t, uint64_t> cases[] = {{8000, 400},   {44100, 2205}, {48000, 2400},
                                                 {96000, 4800}, {0, 400},      {4000, 400}};
  for (auto [rate, length] : cases) EXPECT_EQ(analysis_frame_length(rate), length) << rate;
}

TEST(SmartLyricsAnalyser, ToneAtTheBandCentreIsFullEnergy) {
  const auto frames = analyse(tone(1100, 0.5f), 20);
  for (const auto& f : frames) EXPECT_FLOAT_EQ(f.energy, 1.0f);
  // The tone starts from silence, then holds steady.
  EXPECT_FLOAT_EQ(frames[0].onset, 1.0f);
  EXPECT_NEAR(frames[5].onset, 0.0f, 1e-3);
}

TEST(SmartLyricsAnalyser, TonesOutsideTheBandAreWeak) {
  // Band-pass gain about 0.126 at 100 Hz and 0.294 at 5 kHz; the ratio term (gain × 1.8) decides
  // while the floor is still low.
  EXPECT_NEAR(analyse(tone(100, 0.5f), 8)[7].energy, 0.2257f, 2e-3);
  EXPECT_NEAR(analyse(tone(5000, 0.5f), 8)[7].energy, 0.5285f, 2e-3);
  // Loud bass and nothing in the band: the ratio term sits at its floor of 0.2.
  for (const auto& f : analyse(tone(40, 0.8f), 40)) EXPECT_LE(f.energy, 0.2f);
}

TEST(SmartLyricsAnalyser, SilentPacketsCountAndLetTheFloorDecay) {
  FakeLoopbackScript s = tone(1100, 0.5f);
  s.silent = true;
  float floor = 0;
  const auto frames = analyse(s, 3, &floor);
  for (const auto& f : frames) {
    EXPECT_EQ(f.energy, 0.0f);
    EXPECT_EQ(f.onset, 0.0f);
  }
  EXPECT_NEAR(floor, NOISE_FLOOR_START * 0.92f * 0.92f * 0.92f, 1e-7);
}

TEST(SmartLyricsAnalyser, UnreadableSamplesGiveEmptyFramesOnTime) {
  // Loud 24-bit samples: counted (a frame per 2400 of them), never read.
  FakeLoopbackScript s = tone(1100, 0.9f, 48000, 2, SampleLayout::Unreadable);
  const auto frames = analyse(s, 9);
  for (const auto& f : frames) {
    EXPECT_EQ(f.energy, 0.0f);
    EXPECT_EQ(f.onset, 0.0f);
  }
}

TEST(SmartLyricsAnalyser, ANonFiniteSampleIsDroppedAndLeavesTheFilterAlone) {
  // The same tone with one value that is not a number in its fourth frame, on one channel: that
  // sample frame counts as silence, and every frame stays the clean tone's.
  const auto clean = analyse(tone(1100, 0.5f), 12);
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(bad);
    FakeLoopbackScript s = tone(1100, 0.5f);
    const auto sine = s.generator;
    s.generator = [&](uint64_t frame, uint32_t channel) {
      return frame == 3 * 2400 + 100 && channel == 1 ? bad : sine(frame, channel);
    };
    const auto frames = analyse(s, 12);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(std::isfinite(frames[i].energy) && std::isfinite(frames[i].onset)) << i;
      EXPECT_NEAR(frames[i].energy, clean[i].energy, 1e-3) << i;
      EXPECT_NEAR(frames[i].onset, clean[i].onset, 1e-3) << i;
    }
  }
}

TEST(SmartLyricsAnalyser, SixteenBitMonoAndChannelless) {
  EXPECT_FLOAT_EQ(analyse(tone(1100, 0.5f, 44100, 2, SampleLayout::Int16), 4)[3].energy, 1.0f);
  EXPECT_FLOAT_EQ(analyse(tone(1100, 0.5f, 44100, 1), 4)[3].energy, 1.0f);
  // A device that reports no channels is read as mono.
  EXPECT_FLOAT_EQ(analyse(tone(1100, 0.5f, 48000, 0), 4)[3].energy, 1.0f);
}

TEST(SmartLyricsAnalyser, PacketsAreTakenWhole) {
  // 1000-sample packets at 44.1 kHz: the first frame closes after three of them, with 3000
  // samples; the silence before the tone shows as the tone's onset in that frame.
  SmartLyricsAnalyser analyser({44100, 1, SampleLayout::Float32});
  std::vector<float> samples(1000, 0.0f);
  platform::LoopbackPacket packet{std::as_bytes(std::span(samples)), 1000, false, 1.0f};
  analyser.add_packet(packet);
  analyser.add_packet(packet);
  EXPECT_FALSE(analyser.frame_ready());
  analyser.add_packet(packet);
  EXPECT_TRUE(analyser.frame_ready());
  EXPECT_EQ(analyser.take_frame().energy, 0.0f);
  EXPECT_FALSE(analyser.frame_ready());
}

TEST(SmartLyricsAnalyser, LoweredOutputVolumeIsNotQuietMusic) {
  // A tone at 0.4 played with the output at 1 %: the recording holds 0.004, which alone sits under
  // the noise floor; undone by the volume it is the loud tone it is.
  FakeLoopbackScript quiet = tone(1100, 0.004f);
  EXPECT_EQ(analyse(quiet, 4)[3].energy, 0.0f);
  quiet.volume = 0.01f;
  EXPECT_FLOAT_EQ(analyse(quiet, 4)[3].energy, 1.0f);
  // A volume of 0 (or one that cannot be read) is left alone.
  quiet.volume = 0.0f;
  EXPECT_EQ(analyse(quiet, 4)[3].energy, 0.0f);
}

}  // namespace
}  // namespace qn::media
