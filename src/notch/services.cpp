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
