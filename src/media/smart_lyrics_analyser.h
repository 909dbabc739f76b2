#pragma once
// The capture thread's analysis of one capture session: each sample frame is mixed to mono and run
// through a band-pass on the vocal range (centred on 1100 Hz); every 50 ms of samples the level of
// that band against the whole signal and against a slowly following noise floor gives `energy`,
// and its rise over the previous 50 ms gives `onset`. All in f32, one pass per packet, no
// allocation.
#include <cstdint>

#include "platform/loopback_source.h"

namespace qn::media {

// The centre of the vocal band and the filter's Q.
inline constexpr float VOCAL_BAND_HZ = 1100.0f;
inline constexpr float VOCAL_BAND_Q = 0.72f;
// The noise floor a session starts from, and the highest it may climb.
inline constexpr float NOISE_FLOOR_START = 0.004f;
inline constexpr float NOISE_FLOOR_MAX = 0.03f;

// The band-pass biquad (constant 0 dB peak gain), direct form I; b1 is 0 for a band-pass.
struct BandPass {
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Rates below 8000 count as 8000; the centre is min(0.4 fs, 1100 Hz).
BandPass vocal_band_pass(uint32_t rate);
// Samples in one analysis frame: 50 ms, rounded half away from zero, at least 160 (2205 at
// 44.1 kHz, 2400 at 48 kHz); rates below 8000 count as 8000.
uint64_t analysis_frame_length(uint32_t rate);

struct AnalysisFrame {
  float energy = 0;
  float onset = 0;
};

class SmartLyricsAnalyser {
 public:
  // Rate at least 8000, channels at least 1.
  explicit SmartLyricsAnalyser(platform::LoopbackFormat format);

  // Takes one packet whole. A silent packet, one without data or one in an unreadable layout only
  // counts its frames; it leaves the filter where it was. Samples are divided by the packet's
  // volume when that is above 0 (and not 1), and kept within ±1. A sample frame whose mix is not a
  // finite number (a NaN or an infinity on a float output) is counted and dropped the same way.
  void add_packet(const platform::LoopbackPacket& packet);
  // The frame holds at least a frame length of samples (it may hold more: packets are taken whole).
  bool frame_ready() const { return count_ >= frame_length_; }
  // The frame's numbers; the sums and the count start again, the filter and the floor go on.
  AnalysisFrame take_frame();

  uint64_t frame_length() const { return frame_length_; }
  float noise_floor() const { return floor_; }

 private:
  float filter(float x);

  uint32_t channels_;
  platform::SampleLayout layout_;
  BandPass coefficients_;
  uint64_t frame_length_;
  float floor_ = NOISE_FLOOR_START;
  float previous_band_ = 0;
  float mono_sum_ = 0, band_sum_ = 0;
  uint64_t count_ = 0;
  float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace qn::media
