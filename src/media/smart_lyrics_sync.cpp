#include "media/smart_lyrics_sync.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "base/unicode.h"

namespace qn::media {
namespace {

// Candidate shifts are k tenths of a second, k = -40 ... 40.
constexpr int SHIFT_STEPS = 40;
constexpr double SHIFT_STEP = 0.1;
// The second-best shift lies at least this many steps (0.8 s) from the best. Counted in steps, so
// that 0.1-multiples that miss 0.8 in floating point do not decide it.
constexpr int SECOND_MIN_STEPS = 8;

constexpr double PHRASE_GAP = 2.2;
constexpr double WINDOW_EARLY = 0.15;  // a window's singing may start this much before its line
constexpr double WINDOW_ONSET = 0.35;

}  // namespace

std::vector<LineWindow> build_line_windows(std::span<const LyricLine> lines) {
  std::vector<LineWindow> windows;
  double previous_end = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LyricLine& line = lines[i];
    if (!line.time || trim_white_space(line.text).empty()) continue;
    const double start = *line.time;
    const double next = i + 1 < lines.size() && lines[i + 1].time ? *lines[i + 1].time : start + 4.0;
    const double words = static_cast<double>(std::max<size_t>(split_white_space(line.text).size(), 1));
    // fmax and fmin pass over a NaN operand.
    const double end = std::fmin(std::fmax(start + 0.8, next), start + std::clamp(words * 0.42, 1.2, 6.5));
    windows.push_back({start, end, i == 0 || start - previous_end >= PHRASE_GAP});
    previous_end = end;
  }
  return windows;
}

float window_weight(std::span<const LineWindow> windows, double x) {
  if (x < 0) return 0;
  for (const LineWindow& w : windows) {
    if (w.start - WINDOW_EARLY > x) return 0;
    if (x < w.start || x > w.end) continue;
    if (x - w.start <= WINDOW_ONSET) return w.phrase_start ? 1.6f : 1.15f;
    return 0.85f;
  }
  return 0;
}

std::optional<ShiftEstimate> estimate_shift(std::span<const AudioFrame> frames, std::span<const LineWindow> windows) {
  if (frames.size() < SMART_MIN_FRAMES || windows.empty()) return std::nullopt;
  const float n = static_cast<float>(frames.size());
  float sum = 0;
  for (const AudioFrame& f : frames) sum += f.activity();
  const float mean = sum / n;
  float squares = 0;
  for (const AudioFrame& f : frames) {
    const float d = f.activity() - mean;
    squares += d * d;
  }
  const float variance = squares / n;
  if (mean < 0.08f || variance < 0.015f) return std::nullopt;
  const float sd = std::sqrt(variance);

  float scores[2 * SHIFT_STEPS + 1];
  for (int k = -SHIFT_STEPS; k <= SHIFT_STEPS; ++k) {
    const double z = k * SHIFT_STEP;
    float aw = 0, w2 = 0, ws = 0;
    for (const AudioFrame& f : frames) {
      const float w = window_weight(windows, f.position + z);
      aw += f.activity() * w;
      w2 += w * w;
      ws += w;
    }
    const float ew = ws / n;
    const float var_w = std::max(w2 / n - ew * ew, 0.0f);
    float score = -1;
    if (var_w >= 0.015f) {
      const float r = std::clamp((aw / n - ew * mean) / (std::sqrt(var_w) * sd), -1.0f, 1.0f);
      score = r - 0.012f * static_cast<float>(std::fabs(z));
    }
    scores[k + SHIFT_STEPS] = score;
  }

  int best = 0;
  for (int i = 1; i <= 2 * SHIFT_STEPS; ++i)
    if (scores[i] >= scores[best]) best = i;  // a tie goes to the later (larger) shift
  float second = -1;
  for (int i = 0; i <= 2 * SHIFT_STEPS; ++i)
    if (std::abs(i - best) >= SECOND_MIN_STEPS) second = std::max(second, scores[i]);

  ShiftEstimate e;
  e.best_shift = (best - SHIFT_STEPS) * SHIFT_STEP;
  e.best_score = scores[best];
  e.second_score = second;
  const float amount = std::min(1.0f, std::max(0.4f, n / 180.0f));
  e.confidence = clamp01((std::max(e.best_score - second, 0.0f) * 1.45f + e.best_score * 0.72f) * amount);
  return e;
}

SmartLyricsEstimator::SmartLyricsEstimator(std::shared_ptr<SmartLyricsAudio> audio, std::shared_ptr<const Clock> clock)
    : audio_(std::move(audio)), clock_(std::move(clock)), last_estimate_(clock_->now() - std::chrono::seconds(5)) {
  ring_.resize(SMART_FRAME_ROOM);
  ordered_.reserve(SMART_FRAME_ROOM);
}

void SmartLyricsEstimator::copy_frames(std::vector<AudioFrame>& out) const {
  out.clear();
  for (size_t i = 0; i < count_; ++i) out.push_back(ring_[(head_ + i) % SMART_FRAME_ROOM]);
}

std::vector<AudioFrame> SmartLyricsEstimator::frames() const {
  std::vector<AudioFrame> out;
  copy_frames(out);
  return out;
}

void SmartLyricsEstimator::push_frame(const AudioFrame& frame) {
  if (count_ == SMART_FRAME_ROOM) {
    ring_[head_] = frame;  // over the oldest
    head_ = (head_ + 1) % SMART_FRAME_ROOM;
    return;
  }
  ring_[(head_ + count_) % SMART_FRAME_ROOM] = frame;
  ++count_;
}

void SmartLyricsEstimator::take_frame(double position) {
  const uint64_t seq = audio_->frame_seq.load();
  if (seq == last_frame_seq_) return;
  last_frame_seq_ = seq;  // also when the frame turns out stale
  const std::optional<SmartLyricsFrame> frame = audio_->last_frame();
  if (!frame || clock_->now() - frame->updated_at >= SMART_FRAME_FRESH) return;
  // A frame that is not a number would turn every score of the estimates it takes part in into NaN.
  if (!std::isfinite(frame->energy) || !std::isfinite(frame->onset)) return;
  // A seek or a jump: what came before no longer lines up with the lyrics.
  if (last_position_ >= 0 && std::fabs(position - last_position_) > SMART_JUMP_SECS) clear_frames();
  last_position_ = position;
  push_frame({position, clamp01(frame->energy), clamp01(frame->onset)});
}

void SmartLyricsEstimator::estimate() {
  copy_frames(ordered_);
  const std::optional<ShiftEstimate> e = estimate_shift(ordered_, windows_);
  // Written so that a confidence that is not a number fails it: only a fit known to be good moves.
  if (!e || !(e->confidence >= SMART_MIN_CONFIDENCE)) return;
  const double gap = e->best_shift - offset_secs_;
  if (std::fabs(gap) < SMART_MIN_MOVE) return;
  offset_secs_ =
      std::clamp(offset_secs_ + std::clamp(gap, -SMART_MAX_STEP, SMART_MAX_STEP), -SMART_MAX_SHIFT, SMART_MAX_SHIFT);
}

void SmartLyricsEstimator::update_smart_lyrics(std::string_view key, bool playing, double position,
                                               std::optional<std::span<const LyricLine>> lines, bool) {
  const bool capture = !key.empty() && playing && lines.has_value();
  audio_->set_enabled(capture);

  if (lines && !key.empty()) {
    if (key != key_ || windows_.empty()) {
      key_ = key;
      clear_frames();
      offset_secs_ = 0;
      last_position_ = -1;
      windows_ = build_line_windows(*lines);
    }
  } else if (!lines && key.empty()) {
    // The media went away: the last track's windows stay for its return, its offset does not.
    clear_frames();
    offset_secs_ = 0;
    last_position_ = -1;
  }
  if (!capture) return;

  take_frame(position);
  const Instant now = clock_->now();
  if (now - last_estimate_ >= SMART_ESTIMATE_INTERVAL) {
    last_estimate_ = now;
    estimate();
  }
}

}  // namespace qn::media
