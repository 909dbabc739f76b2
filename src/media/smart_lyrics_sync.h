#pragma once
// The smart-lyrics estimator: synced lyrics can run early or late against the recording that plays.
// On the overlay thread it pairs the capture thread's frames with the media position, compares when
// the vocal band is active with when the lines expect singing, finds the shift that fits best
// within ±4 s and moves its offset toward it, at most 0.55 s per estimate and only when the fit is
// clearly better than any shift 0.8 s or more away. It also switches the capture on (a track with
// synced lyrics playing) and off.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "media/lyrics.h"
#include "media/smart_lyrics_audio.h"

namespace qn::media {

// Where a line expects singing: from its time to about when its words are sung.
struct LineWindow {
  double start = 0;
  double end = 0;
  bool phrase_start = false;  // the line opens a phrase (the first line, or one after a pause)
  bool operator==(const LineWindow&) const = default;
};

struct AudioFrame {
  double position = 0;  // the media position the frame was paired with
  float energy = 0;
  float onset = 0;
  float activity() const { return onset * 0.65f + energy; }
};

inline constexpr size_t SMART_FRAME_ROOM = 480;
inline constexpr size_t SMART_MIN_FRAMES = 80;
inline constexpr double SMART_MAX_SHIFT = 4.0;
inline constexpr double SMART_MAX_STEP = 0.55;
inline constexpr double SMART_MIN_MOVE = 0.15;
inline constexpr double SMART_JUMP_SECS = 3.0;  // a position jump that empties the frames
inline constexpr float SMART_MIN_CONFIDENCE = 0.62f;
inline constexpr std::chrono::milliseconds SMART_ESTIMATE_INTERVAL{1200};
inline constexpr std::chrono::milliseconds SMART_FRAME_FRESH{250};

// The windows of the lines that have a time and a non-blank text, in list order.
std::vector<LineWindow> build_line_windows(std::span<const LyricLine> lines);
// How much singing the windows expect at lyric time x: 1.6 (a phrase opening) or 1.15 in the first
// 0.35 s of a window, 0.85 later in it, 0 outside every window. The first window that holds x
// decides; the scan stops at the first window starting more than 0.15 s after x.
float window_weight(std::span<const LineWindow> windows, double x);

// The best shift of one estimate and how sure it is.
struct ShiftEstimate {
  double best_shift = 0;  // seconds, a multiple of 0.1 within ±4
  float best_score = -1;
  float second_score = -1;  // the best among the shifts at least 0.8 s from best_shift
  float confidence = 0;
};
// Scores the 81 shifts -4.0, -3.9, ... 4.0 of the frames against the windows; none when there
// are too few frames or no windows, or the activity is too quiet (mean below 0.08) or too flat
// (variance below 0.015).
std::optional<ShiftEstimate> estimate_shift(std::span<const AudioFrame> frames, std::span<const LineWindow> windows);

class SmartLyricsEstimator final : public SmartLyricsSync {
 public:
  // The clock must be the capture thread's (its frames are judged fresh by it).
  SmartLyricsEstimator(std::shared_ptr<SmartLyricsAudio> audio, std::shared_ptr<const Clock> clock);

  // needs_check plays no part: a found recording that may differ is exactly what the estimate
  // corrects.
  void update_smart_lyrics(std::string_view key, bool playing, double position,
                           std::optional<std::span<const LyricLine>> lines, bool needs_check) override;
  double offset_secs() const override { return offset_secs_; }

  const std::string& key() const { return key_; }
  const std::vector<LineWindow>& windows() const { return windows_; }
  // The accepted frames, oldest first.
  std::vector<AudioFrame> frames() const;
  size_t frame_count() const { return count_; }
  double last_position() const { return last_position_; }
  const SmartLyricsAudio& audio() const { return *audio_; }

 private:
  void clear_frames() { head_ = count_ = 0; }
  void copy_frames(std::vector<AudioFrame>& out) const;
  void push_frame(const AudioFrame& frame);
  void take_frame(double position);
  void estimate();

  std::shared_ptr<SmartLyricsAudio> audio_;
  std::shared_ptr<const Clock> clock_;
  std::string key_;
  std::vector<LineWindow> windows_;
  std::vector<AudioFrame> ring_;  // SMART_FRAME_ROOM entries, the oldest at head_
  size_t head_ = 0, count_ = 0;
  std::vector<AudioFrame> ordered_;  // the ring in order, for an estimate
  double offset_secs_ = 0;
  double last_position_ = -1;
  Instant last_estimate_;
  uint64_t last_frame_seq_ = 0;
};

}  // namespace qn::media
