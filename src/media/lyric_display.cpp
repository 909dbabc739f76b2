#include "media/lyric_display.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"

namespace qn::media {
namespace {

// A line without a next timed line lasts until the track ends, at most this long.
constexpr double LAST_LINE_SECS = 4.5;
constexpr double LAST_LINE_FALLBACK_SECS = 4.0;
constexpr double SHORTEST_SPAN_SECS = 0.8;
// A line followed by a long instrumental gap gives way to the placeholder after this long.
constexpr double LONG_SPAN_SECS = 9.5;
constexpr double LONG_SPAN_SHOWN_SECS = 6.5;
// The progress through a line runs at least this fast, so long lines are not sung out slowly.
constexpr double LONGEST_PROGRESS_SECS = 7.0;
constexpr double LAST_PROGRESS = 0.999;

// A NaN becomes the lower bound, so no NaN reaches the painters.
double clamp_or_low(double x, double low, double high) { return x >= low ? std::min(x, high) : low; }
float clamp_or_low(float x, float low, float high) { return x >= low ? std::min(x, high) : low; }

float word_weight(std::string_view word) { return static_cast<float>(std::max<size_t>(scalar_count(word), 2)); }

float row_weight(std::span<const std::string_view> row) {
  float sum = 0;
  for (std::string_view word : row) sum += word_weight(word);
  return sum;
}

struct LineAt {
  std::string_view text;
  double progress = 0;
};

// Synced lyrics: the last line due by t plus the look-ahead; none means the placeholder.
std::optional<LineAt> synced_line_at(const std::vector<LyricLine>& lines, double duration, double t) {
  std::optional<size_t> current;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].time && *lines[i].time <= t + LYRIC_LOOK_AHEAD_SECS) current = i;
  }
  if (!current) return std::nullopt;
  const LyricLine& line = lines[*current];
  const std::string_view text = trim_white_space(line.text);
  if (text.empty()) return std::nullopt;

  const double start = *line.time;
  double end;
  if (*current + 1 < lines.size() && lines[*current + 1].time) {
    end = *lines[*current + 1].time;
  } else if (duration > start + 0.5) {
    end = std::min(start + LAST_LINE_SECS, duration);
  } else {
    end = start + LAST_LINE_FALLBACK_SECS;
  }
  const double span = std::max(end - start, SHORTEST_SPAN_SECS);
  if (span > LONG_SPAN_SECS && t > start + LONG_SPAN_SHOWN_SECS) return std::nullopt;
  // t without the look-ahead: a line that came up early waits at 0 until its time.
  const double progress = clamp_or_low((t - start) / std::min(span, LONGEST_PROGRESS_SECS), 0.0, LAST_PROGRESS);
  return LineAt{text, progress};
}

// Plain lyrics share the track after an intro evenly; none means the placeholder (the intro).
std::optional<LineAt> plain_line_at(const std::vector<LyricLine>& lines, double duration, double t) {
  if (!(duration > 1.0)) return LineAt{lines.front().text, 0};
  const double intro = std::clamp(0.08 * duration, 5.0, 14.0);
  if (t < intro) return std::nullopt;
  const double ratio = clamp_or_low((t - intro) / std::max(duration - intro, 1.0), 0.0, LAST_PROGRESS);
  const double x = static_cast<double>(lines.size()) * ratio;
  const size_t index = std::min(static_cast<size_t>(std::floor(x)), lines.size() - 1);
  return LineAt{lines[index].text, x - std::trunc(x)};
}

}  // namespace

LyricDisplay placeholder_lyric_row() {
  return LyricDisplay{{std::string(LYRIC_PLACEHOLDER_NOTE), std::string(LYRIC_PLACEHOLDER_DOTS)}, 0, 0.5f};
}

size_t scalar_count(std::string_view text) noexcept {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

double lyric_clock(const MediaState& media, Instant now, float configured_offset, double smart_offset) {
  const double t = media_position(media, now) + static_cast<double>(configured_offset) + smart_offset;
  return t >= 0 ? t : 0;  // also a NaN offset
}

std::vector<std::vector<std::string_view>> lyric_rows(std::span<const std::string_view> words) {
  std::vector<std::vector<std::string_view>> rows;
  size_t length = 0;
  for (std::string_view word : words) {
    const size_t chars = scalar_count(word);
    if (rows.empty() || rows.back().size() >= LYRIC_ROW_WORDS || length + 1 + chars > LYRIC_ROW_CHARS) {
      rows.push_back({word});
      length = chars;
    } else {
      rows.back().push_back(word);
      length += 1 + chars;
    }
  }
  return rows;
}

std::optional<LyricDisplay> lyric_row_at(std::string_view text, double progress) {
  const std::vector<std::string_view> words = split_white_space(text);
  if (words.empty()) return std::nullopt;
  const auto rows = lyric_rows(words);

  float total = 0;
  for (const auto& row : rows) total += row_weight(row);
  const float target = static_cast<float>(progress) * std::max(total, 1.0f);

  // The row whose running weight first reaches the target, else the last one.
  size_t chosen = rows.size() - 1;
  float before = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const float weight = row_weight(rows[i]);
    if (before + weight >= target) {
      chosen = i;
      break;
    }
    if (i + 1 < rows.size()) before += weight;
  }
  const auto& row = rows[chosen];
  const float weight = std::max(row_weight(row), 1.0f);
  const float row_progress = clamp_or_low((target - before) / weight, 0.0f, static_cast<float>(LAST_PROGRESS));

  // The same walk over the chosen row's words.
  const float target2 = row_progress * weight;
  size_t word = row.size() - 1;
  float word_before = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    const float w = word_weight(row[i]);
    if (word_before + w >= target2) {
      word = i;
      break;
    }
    if (i + 1 < row.size()) word_before += w;
  }
  const float word_progress =
      clamp_or_low((target2 - word_before) / std::max(word_weight(row[word]), 1.0f), 0.0f, 1.0f);

  LyricDisplay display;
  display.words.assign(row.begin(), row.end());
  display.word_index = word;
  display.word_progress = word_progress;
  return display;
}

std::optional<LyricDisplay> lyric_display_at(const LyricsResult& lyrics, double duration, double t) {
  if (lyrics.lines.empty()) return std::nullopt;
  const std::optional<LineAt> line =
      lyrics.synced ? synced_line_at(lyrics.lines, duration, t) : plain_line_at(lyrics.lines, duration, t);
  if (!line) return placeholder_lyric_row();
  return lyric_row_at(line->text, line->progress);
}

}  // namespace qn::media
