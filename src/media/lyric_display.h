#pragma once
// The lyric display: from a track's lyrics and the lyric clock, the row of at most five words being
// sung now, the word being sung and how far into it. Nothing is kept between calls; the same lyrics
// at the same clock give the same row. Overlay thread only.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "media/lyrics.h"

namespace qn::media {

// The row shown while nothing is being sung: "♪" and three middle dots (not the ellipsis sign).
inline constexpr std::string_view LYRIC_PLACEHOLDER_NOTE = "\u266A";
inline constexpr std::string_view LYRIC_PLACEHOLDER_DOTS = "\u00B7\u00B7\u00B7";
LyricDisplay placeholder_lyric_row();

// A line becomes current this long before its time, so the eye is there when the voice is.
inline constexpr double LYRIC_LOOK_AHEAD_SECS = 0.22;
inline constexpr size_t LYRIC_ROW_WORDS = 5;
inline constexpr size_t LYRIC_ROW_CHARS = 30;

// The playback position (media_position) plus the configured and the smart-lyrics offsets, never below 0. A
// positive offset shows the lyrics earlier.
double lyric_clock(const MediaState& media, Instant now, float configured_offset, double smart_offset);

// The row at lyric clock `t` (seconds) for these lyrics of a track of `duration` seconds (0 when
// unknown). None when there are no lines or the current text has no words; the placeholder row in
// the gaps of synced lyrics, on a blank synced line and in the intro of plain lyrics.
std::optional<LyricDisplay> lyric_display_at(const LyricsResult& lyrics, double duration, double t);

// The row, word and word progress of one line's text sung `progress` (0..1) of the way through.
// None when the text has no words.
std::optional<LyricDisplay> lyric_row_at(std::string_view text, double progress);

// A line's words cut into rows greedily: a row closes at five words, or before a word that would
// take it (with its one-space gap) past 30 characters. A word is never split.
std::vector<std::vector<std::string_view>> lyric_rows(std::span<const std::string_view> words);

// Unicode scalar values in UTF-8 text: the bytes that are not continuation bytes.
size_t scalar_count(std::string_view text) noexcept;

}  // namespace qn::media
