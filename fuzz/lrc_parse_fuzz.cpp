// LRC and plain lyrics text as the lyrics services send it: any bytes, through both parsers and the
// time-tag reader, and the lyric display over whatever they give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/lrc_parse.h"
#include "media/lyric_display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qn::media::parse_lrc_time(text.substr(0, 64));
  if (auto synced = qn::media::parse_lrc(text)) {
    if (synced->lines.empty() || synced->lines.size() > qn::media::LRC_MAX_LINES) std::abort();
    for (size_t i = 0; i < synced->lines.size(); ++i) {
      const auto& line = synced->lines[i];
      if (!line.time || !(*line.time >= 0)) std::abort();
      if (i > 0 && *line.time < *synced->lines[i - 1].time) std::abort();
    }
    for (double t : {0.0, 1.5, 60.0, 600.0}) (void)qn::media::lyric_display_at(*synced, 200, t);
  }
  if (auto plain = qn::media::plain_lyric_lines(text)) {
    for (const auto& line : plain->lines) {
      if (line.time || line.text.empty()) std::abort();
    }
    for (double t : {0.0, 20.0, 150.0}) (void)qn::media::lyric_display_at(*plain, 200, t);
  }
  return 0;
}
