/*
 * Joins the row being sung into one string, and answers lookups where no lyrics worker runs.
 */
#include "media/lyrics.h"

#include "base/unicode.h"

namespace qn::media {

std::optional<std::string> LyricsService::current_lyric_text(const SmartLyricsSync& smart, float offset_secs,
                                                             const MediaState& media) {
  auto display = current_lyric_display(smart, offset_secs, media);
  // The empty check keeps front() valid below; the words "a", "b" then give "a b", with no
  // trailing space.
  if (!display || display->words.empty()) return std::nullopt;
  std::string text = display->words.front();
  for (size_t i = 1; i < display->words.size(); ++i) text += " " + display->words[i];
  return text;
}

LyricsStatus AbsentLyrics::request_lyrics(std::string_view title, std::string_view, std::string_view, double) {
  if (trim_white_space(title).empty()) return LyricsIdle{};
  return LyricsNotFound{};
}

}  // namespace qn::media
