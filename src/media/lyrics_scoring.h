#pragma once
// Picking, among a lyrics search's tracks, the one that belongs to the playing track: the version a
// title names (sped up, slowed, live, ...), the title without bracketed noise such as
// "(Official Video)", and a score of a candidate by version, title, artist and duration. Both lyrics
// services' candidates are scored here, so their scores compare. Pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "media/lyrics_cache.h"

namespace qn::media {

// Scores a search candidate needs: above the first to be considered at all, the second to be taken
// without asking the other service.
inline constexpr double CANDIDATE_MIN_SCORE = -15;
inline constexpr double CANDIDATE_GOOD_SCORE = 25;

// The version tag of the first row whose word occurs anywhere in the lower-cased title ("sped_up",
// "slowed", "acoustic", "live", "remix", "radio_edit", "instrumental"). A substring test: "Deliver"
// reads as live.
std::optional<std::string_view> variant_tag(std::string_view title);

// The title without round and then square brackets whose lower-cased content holds a noise word
// ("official", "video", "audio", "lyric", "remaster", "hd", "mv", "feat", "ft."), white space
// collapsed. The case is kept.
std::string clean_title(std::string_view title);

// The candidate against the request (title, artist, duration), from −120 to +120.
double score_candidate(const LyricsRequest& request, std::string_view title, std::string_view artist,
                       std::optional<double> duration);

}  // namespace qn::media
