#include "media/lrc_parse.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "base/unicode.h"

namespace qn::media {
namespace {

// The number of a time tag or an offset: like parse_decimal, which also takes a leading "+".
std::optional<double> lrc_number(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  return parse_decimal(text);
}

// Calls `line(text)` for each text line: split at line feeds, a carriage return just before one
// going with it; a final line feed opens no further line. Stops when `line` returns false.
template <class F>
void for_each_text_line(std::string_view text, F&& line) {
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view piece = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (lf != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    if (!line(piece)) return;
  }
}

// The text after the tags with its enhanced word stamps ("<00:05.40>") taken out; anything in
// angle brackets that is not a time stays as it was, and so does a "<" that is never closed.
std::string without_word_stamps(std::string_view rest) {
  std::string out;
  out.reserve(rest.size());
  while (!rest.empty()) {
    const size_t open = rest.find('<');
    if (open == std::string_view::npos) {
      out += rest;
      break;
    }
    out += rest.substr(0, open);
    const size_t close = rest.find('>', open + 1);
    if (close == std::string_view::npos) {
      out += rest.substr(open);
      break;
    }
    if (!parse_lrc_time(rest.substr(open + 1, close - open - 1))) out += rest.substr(open, close - open + 1);
    rest.remove_prefix(close + 1);
  }
  return collapse_white_space(out);
}

}  // namespace

std::optional<double> parse_lrc_time(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  const auto minutes = lrc_number(trim_white_space(text.substr(0, colon)));
  const auto seconds = lrc_number(trim_white_space(text.substr(colon + 1)));
  if (!minutes || !seconds) return std::nullopt;
  return *minutes * 60 + *seconds;
}

std::optional<LyricsResult> parse_lrc(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  LyricsResult result;
  result.synced = true;
  double offset = 0;  // seconds, from the last offset tag read
  size_t copied = 0;
  std::vector<double> times;

  for_each_text_line(*text, [&](std::string_view raw) {
    const std::string_view line = trim_white_space(raw);
    if (!line.starts_with('[')) return true;

    times.clear();
    std::string_view rest = line;
    while (rest.starts_with('[')) {
      const size_t close = rest.find(']');
      if (close == std::string_view::npos) break;
      const std::string_view tag = trim_white_space(rest.substr(1, close - 1));
      if (tag.size() >= 7 && (tag.starts_with("offset:") || tag.starts_with("OFFSET:"))) {
        if (auto ms = lrc_number(trim_white_space(tag.substr(7)))) offset = *ms / 1000;
      } else if (auto time = parse_lrc_time(tag)) {
        times.push_back(*time);
      }
      // The line is trimmed already; only the start needs it (trimming both ends would read the
      // whole rest once per tag).
      rest = trim_start_white_space(rest.substr(close + 1));
    }
    if (times.empty()) return true;

    const std::string words = rest.find('<') != std::string_view::npos ? without_word_stamps(rest) : std::string(rest);
    for (double time : times) {
      if (result.lines.size() >= LRC_MAX_LINES || copied + words.size() > LRC_MAX_TEXT_BYTES) return false;
      const double shifted = time - offset;
      result.lines.push_back(LyricLine{std::isnan(shifted) ? 0.0 : std::max(shifted, 0.0), words});
      copied += words.size();
    }
    return true;
  });

  std::stable_sort(result.lines.begin(), result.lines.end(),
                   [](const LyricLine& a, const LyricLine& b) { return *a.time < *b.time; });
  const bool any_text =
      std::any_of(result.lines.begin(), result.lines.end(), [](const LyricLine& l) { return !l.text.empty(); });
  if (!any_text) return std::nullopt;
  return result;
}

std::optional<LyricsResult> plain_lyric_lines(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  LyricsResult result;
  for_each_text_line(*text, [&](std::string_view raw) {
    const std::string_view line = trim_white_space(raw);
    if (!line.empty()) result.lines.push_back(LyricLine{std::nullopt, std::string(line)});
    return true;
  });
  if (result.lines.empty()) return std::nullopt;
  return result;
}

}  // namespace qn::media
