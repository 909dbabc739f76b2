/*
 * Formats byte counts, joins lyric words into one string and supplies the answers of absent lyrics
 * and assistant services.
 */
#include "notch/services.h"

#include <fmt/format.h>

#include "base/unicode.h"

namespace qn::notch {

std::string format_size(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024ull * 1024) return fmt::format("{:.0f} KB", b / 1024.0);
  if (bytes < 1024ull * 1024 * 1024) return fmt::format("{:.1f} MB", b / 1048576.0);
  return fmt::format("{:.1f} GB", b / 1073741824.0);
}

std::optional<std::string> LyricsService::current_lyric_text(const SmartLyricsSync& smart, float offset_secs,
                                                             const MediaState& media) {
  auto display = current_lyric_display(smart, offset_secs, media);
  // An empty word list counts as no lyric, which also keeps front() valid below.
  if (!display || display->words.empty()) return std::nullopt;
  std::string text = display->words.front();
  for (size_t i = 1; i < display->words.size(); ++i) text += " " + display->words[i];
  return text;
}

// A blank title means nothing was asked for, hence idle rather than not found.
LyricsStatus AbsentLyrics::request_lyrics(std::string_view title, std::string_view, std::string_view, double) {
  if (trim_white_space(title).empty()) return LyricsIdle{};
  return LyricsNotFound{};
}

AssistantView AbsentAssistant::chat_snapshot() const {
  AssistantView view;
  view.title = "Orvex Ai";
  view.generation = 1;
  return view;
}

}  // namespace qn::notch
