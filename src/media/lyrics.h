#pragma once
// Lyrics as the overlay uses them: the lookup for the playing track (answered from a cache the
// lyrics worker fills), the row being sung now, and the smart-lyrics estimator that nudges the
// lyric clock from the sound. The absent implementations stand for no lyrics worker.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "media/media_state.h"

namespace qn::media {

struct LyricLine {
  std::optional<double> time;  // seconds from the track start; present exactly for synced lyrics
  std::string text;
};

struct LyricsResult {
  std::vector<LyricLine> lines;
  bool synced = false;
  bool needs_check = false;  // the found recording may differ from the playing one
};

struct LyricsIdle {};
struct LyricsPending {};
// Found lyrics are never changed once stored: every lookup shares them, so the overlay's several
// lookups a frame copy no lines.
struct LyricsFound {
  LyricsFound(LyricsResult found) : result(std::make_shared<const LyricsResult>(std::move(found))) {}
  std::shared_ptr<const LyricsResult> result;  // never null
};
struct LyricsNotFound {};
using LyricsStatus = std::variant<LyricsIdle, LyricsPending, LyricsFound, LyricsNotFound>;

// The row being sung: at most a few words, the one being sung and how far into it.
struct LyricDisplay {
  std::vector<std::string> words;
  size_t word_index = 0;
  float word_progress = 0;
};

class SmartLyricsSync {
 public:
  virtual ~SmartLyricsSync() = default;
  // Once per tick. key: lower-cased title, "|", lower-cased artist (empty without a session);
  // lines: the synced lines, none when not found or not synced.
  virtual void update_smart_lyrics(std::string_view key, bool playing, double position,
                                   std::optional<std::span<const LyricLine>> lines, bool needs_check) = 0;
  // Seconds added to the lyric clock.
  virtual double offset_secs() const = 0;
};

class LyricsService {
 public:
  virtual ~LyricsService() = default;
  // Idle for a blank title; on a cache miss inserts Pending and sends one request.
  virtual LyricsStatus request_lyrics(std::string_view title, std::string_view artist, std::string_view album,
                                      double duration) = 0;
  // Raised by the worker after each stored result; folded into the frame key.
  virtual uint64_t generation() const = 0;
  // The row to show now for the media copy, with the configured offset and the smart-lyrics
  // correction; none unless the copy has a session and a title whose lines were found.
  virtual std::optional<LyricDisplay> current_lyric_display(const SmartLyricsSync& smart, float offset_secs,
                                                            const MediaState& media) = 0;
  // The current row's words joined by single spaces; none when there is no line. By default the
  // words of current_lyric_display.
  virtual std::optional<std::string> current_lyric_text(const SmartLyricsSync& smart, float offset_secs,
                                                        const MediaState& media);
};

// No lyrics worker: every track has no lyrics.
class AbsentLyrics final : public LyricsService {
 public:
  LyricsStatus request_lyrics(std::string_view title, std::string_view, std::string_view, double) override;
  uint64_t generation() const override { return 0; }
  std::optional<LyricDisplay> current_lyric_display(const SmartLyricsSync&, float, const MediaState&) override {
    return std::nullopt;
  }
};

// No capture: the smart offset stays 0 (media/smart_lyrics_sync.h has the estimator).
class AbsentSmartLyrics final : public SmartLyricsSync {
 public:
  void update_smart_lyrics(std::string_view, bool, double, std::optional<std::span<const LyricLine>>,
                           bool) override {}
  double offset_secs() const override { return 0; }
};

}  // namespace qn::media
