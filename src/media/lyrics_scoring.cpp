/*
 * Rates how well a search result fits the playing track by adding points for version, title,
 * artist and duration. score_candidate sums the four parts; the title part compares titles already
 * stripped by clean_title, while the version is read from the raw titles. Missing titles, artists
 * or durations count 0, so a gap in the data neither helps nor harms a candidate. No state is kept
 * between calls.
 */
#include "media/lyrics_scoring.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "base/unicode.h"

namespace qn::media {
namespace {

struct TagRow {
  std::initializer_list<std::string_view> words;
  std::string_view tag;
};

// Tested in this order: "slowed + reverb" is slowed, not anything later.
const std::array<TagRow, 7> TAG_ROWS{{
    {{"sped up", "speed up", "nightcore"}, "sped_up"},
    {{"slowed", "reverb"}, "slowed"},
    {{"acoustic", "unplugged"}, "acoustic"},
    {{"live"}, "live"},
    {{"remix"}, "remix"},
    {{"radio edit"}, "radio_edit"},
    {{"instrumental"}, "instrumental"},
}};

constexpr std::array<std::string_view, 9> NOISE_WORDS{"official", "video", "audio", "lyric", "remaster",
                                                      "hd",       "mv",    "feat",  "ft."};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Removes the first bracket pair of this kind while it holds a noise word; the first pair that holds
// none ends the search, and so does a closing bracket that comes first.
void drop_noise_brackets(std::string& text, char open, char close) {
  for (;;) {
    const size_t a = text.find(open);
    const size_t b = text.find(close);
    if (a == std::string::npos || b == std::string::npos || b <= a) return;
    const std::string inside = to_lower_full(std::string_view(text).substr(a + 1, b - a - 1));
    bool noisy = false;
    for (std::string_view word : NOISE_WORDS) noisy = noisy || contains(inside, word);
    if (!noisy) return;
    // The space keeps the words on both sides apart; clean_title collapses the surplus later.
    // "Song (Official Video) (Live)" loses its first pair here, and the next pass stops at
    // "(Live)".
    text = text.substr(0, a) + " " + text.substr(b + 1);
  }
}

double title_points(std::string_view request_title, std::string_view candidate_title) {
  const std::string a = to_lower_full(clean_title(request_title));
  const std::string b = to_lower_full(clean_title(candidate_title));
  // Must come before the containment test: an empty string is found in every text and would earn
  // 22 points.
  if (a.empty() || b.empty()) return 0;
  if (a == b) return 40;
  if (contains(b, a) || contains(a, b)) return 22;
  return -15;
}

double artist_points(std::string_view request_artist, std::string_view candidate_artist) {
  const std::string x = to_lower_full(request_artist);
  const std::string y = to_lower_full(candidate_artist);
  if (x.empty() || y.empty()) return 0;
  // The first of several credited artists ("A & B", "A, B", "A; B").
  const std::string_view first = trim_white_space(std::string_view(x).substr(0, x.find_first_of("&,;")));
  // With "A & B" requested, a candidate "A, C" matches through the first artist "a", and a
  // candidate "B" because the request contains it.
  if (x == y || contains(y, first) || contains(x, y)) return 30;
  return -10;
}

double duration_points(double request_duration, std::optional<double> candidate_duration) {
  // The negated comparisons also treat NaN as an unknown duration.
  if (!(request_duration > 1) || !candidate_duration || !(*candidate_duration > 1)) return 0;
  // The difference counts the same in both directions: 200 s against 203 s gives 3 and so 35
  // points, against 210 s it gives 10 and so -20.
  const double d = std::fabs(request_duration - *candidate_duration);
  if (d <= 1.5) return 50;
  if (d <= 3.5) return 35;
  if (d <= 7) return 10;
  if (d <= 15) return -20;
  return -60;
}

}  // namespace

std::optional<std::string_view> variant_tag(std::string_view title) {
  const std::string lower = to_lower_full(title);
  for (const TagRow& row : TAG_ROWS) {
    for (std::string_view word : row.words) {
      // The tag views a string literal, so it stays valid after `lower` is gone.
      if (contains(lower, word)) return row.tag;
    }
  }
  return std::nullopt;
}

std::string clean_title(std::string_view title) {
  std::string text(title);
  drop_noise_brackets(text, '(', ')');
  drop_noise_brackets(text, '[', ']');
  return collapse_white_space(text);
}

double score_candidate(const LyricsRequest& request, std::string_view title, std::string_view artist,
                       std::optional<double> duration) {
  // Two titles without a tag compare equal and lose nothing. For "Song" at 200 s, a "Song
  // (Slowed)" by the same artist at 230 s gets -35 + 22 + 30 - 60 = -43, below
  // CANDIDATE_MIN_SCORE.
  double score = variant_tag(request.title) == variant_tag(title) ? 0 : -35;
  score += title_points(request.title, title);
  score += artist_points(request.artist, artist);
  score += duration_points(request.duration, duration);
  return score;
}

}  // namespace qn::media
