/*
 * Turns captured packets into one energy and one onset number per analysis frame. add_packet
 * scales and mixes each sample frame to mono, filters it, and sums the squares before and after
 * the filter; take_frame turns both sums into RMS levels and clears them. The filter memory, the
 * noise floor and the previous band level carry over between frames, so packets must arrive in
 * stream order. Nothing here locks.
 */
#include "media/smart_lyrics_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeric.h"

namespace qn::media {
namespace {

constexpr uint32_t MIN_RATE = 8000;
constexpr double FRAME_SECONDS = 0.05;
constexpr uint64_t MIN_FRAME_LENGTH = 160;

float sample_rate(uint32_t rate) { return static_cast<float>(std::max(rate, MIN_RATE)); }

template <class T>
T read_value(const std::byte* at) {
  // Copied bytewise because packet data need not be aligned for T.
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

BandPass vocal_band_pass(uint32_t rate) {
  const float fs = sample_rate(rate);
  const float w0 = (std::min(fs * 0.4f, VOCAL_BAND_HZ) * 6.2831855f) / fs;
  const float alpha = std::sin(w0) / (2.0f * VOCAL_BAND_Q);
  const float a0 = 1.0f + alpha;
  return {alpha / a0, 0.0f, -alpha / a0, (-2.0f * std::cos(w0)) / a0, (1.0f - alpha) / a0};
}

uint64_t analysis_frame_length(uint32_t rate) {
  const double fs = sample_rate(rate);
  return std::max(saturate_round<uint64_t>(fs * FRAME_SECONDS), MIN_FRAME_LENGTH);
}

SmartLyricsAnalyser::SmartLyricsAnalyser(platform::LoopbackFormat format)
    : channels_(std::max(format.channels, 1u)),
      layout_(format.layout),
      coefficients_(vocal_band_pass(format.rate)),
      frame_length_(analysis_frame_length(format.rate)) {}

float SmartLyricsAnalyser::filter(float x) {
  const BandPass& c = coefficients_;
  const float y = c.b0 * x + c.b1 * x1_ + c.b2 * x2_ - c.a1 * y1_ - c.a2 * y2_;
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  return y;
}

void SmartLyricsAnalyser::add_packet(const platform::LoopbackPacket& packet) {
  const size_t value_size = layout_ == platform::SampleLayout::Float32 ? sizeof(float)
                            : layout_ == platform::SampleLayout::Int16 ? sizeof(int16_t)
                                                                       : 0;
  // Bytes per sample frame over all channels: stereo Int16 gives 4, so a 10-byte packet yields two
  // readable frames.
  const size_t frame_size = value_size * channels_;
  // Only what the data really holds is read; the frames a short packet lacks count like silence
  // and leave the filter alone.
  const uint64_t readable = frame_size == 0 ? 0 : std::min<uint64_t>(packet.frames, packet.data.size() / frame_size);
  if (packet.silent || packet.data.empty() || value_size == 0 || readable == 0) {
    count_ += packet.frames;
    return;
  }
  const bool undo_volume = packet.volume > 0.0f && packet.volume != 1.0f;
  const float gain = undo_volume ? 1.0f / packet.volume : 1.0f;
  const float channels = static_cast<float>(channels_);
  const std::byte* at = packet.data.data();
  for (uint64_t f = 0; f < readable; ++f) {
    float sum = 0;
    for (uint32_t c = 0; c < channels_; ++c, at += value_size) {
      float v =
          value_size == sizeof(float) ? read_value<float>(at) : static_cast<float>(read_value<int16_t>(at)) / 32768.0f;
      if (undo_volume) v = std::clamp(v * gain, -1.0f, 1.0f);
      sum += v;
    }
    const float x = sum / channels;
    // A sample frame that is not a number is dropped before the filter: one NaN or infinity in its
    // memory would stay there, and every frame after it would be NaN until the capture restarts.
    // It counts like silence.
    if (!std::isfinite(x)) continue;
    const float y = filter(x);
    mono_sum_ += x * x;
    band_sum_ += y * y;
  }
  // Counts the unread and dropped frames too, which lowers the RMS as zeros would.
  count_ += packet.frames;
}

AnalysisFrame SmartLyricsAnalyser::take_frame() {
  // Call only once frame_ready holds: a zero count makes the levels NaN, and the floor would keep
  // it.
  const float n = static_cast<float>(count_);
  const float band = std::sqrt(band_sum_ * (1.0f / n));
  const float full = std::sqrt(mono_sum_ * (1.0f / n));
  // The floor closes 8% of the gap downwards but 0.5% upwards, so singing hardly lifts it: from
  // 0.004, a band of 0.1 gives 0.00448.
  if (floor_ > band) {
    floor_ = floor_ * 0.92f + band * 0.08f;
  } else {
    floor_ = std::min(floor_ * 0.995f + band * 0.005f, NOISE_FLOOR_MAX);
  }
  const float ratio = std::clamp((band / (full + 0.002f)) * 1.8f, 0.2f, 1.0f);
  // Uses the floor just updated. At 0.004, level leaves 0 above a band of 0.0056 and reaches 1 at
  // 0.0346.
  const float level = std::clamp((band + floor_ * -1.4f) / (floor_ * 3.5f + 0.015f), 0.0f, 1.0f);
  AnalysisFrame frame;
  frame.energy = std::clamp(ratio * level, 0.0f, 1.0f);
  // A rise from 0.02 to 0.0375 gives 0.5; a fall gives 0. The 0.015 keeps the divisor above zero
  // after silence.
  frame.onset = std::clamp((band - previous_band_) / (previous_band_ + 0.015f), 0.0f, 1.0f);
  previous_band_ = band;
  mono_sum_ = 0;
  band_sum_ = 0;
  count_ = 0;
  return frame;
}

}  // namespace qn::media
