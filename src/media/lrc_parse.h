#pragma once
// Lyrics text as the lyrics services send it: LRC (lines led by time tags such as "[01:02.50]",
// with an optional "[offset:ms]" and enhanced "<mm:ss.xx>" word stamps) and plain text (one sung
// line per text line). Pure functions; the text is user-submitted, so the parser is bounded.
#include <cstddef>
#include <optional>
#include <string_view>

#include "media/lyrics.h"

namespace qn::media {

// A body of nothing but time tags would otherwise make one copy of its text per tag: past this
// many lines, or this many bytes of copied text, parse_lrc stops and keeps what it has.
inline constexpr size_t LRC_MAX_LINES = 10'000;
inline constexpr size_t LRC_MAX_TEXT_BYTES = 4 * 1024 * 1024;

// "m:s" with exactly one colon, each side trimmed and a decimal number (optional sign, digits, an
// optional fraction, an optional exponent; never "inf", "nan" or hex): m × 60 + s seconds.
std::optional<double> parse_lrc_time(std::string_view text);

// One line per time tag, sorted by time (ties in order of appearance), synced. None when the text
// is absent or no tagged line has text; lines with empty text are kept as pauses.
std::optional<LyricsResult> parse_lrc(std::optional<std::string_view> text);

// One untimed line per non-blank text line, trimmed, in text order. None when there is none.
std::optional<LyricsResult> plain_lyric_lines(std::optional<std::string_view> text);

}  // namespace qn::media
