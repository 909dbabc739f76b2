#include "media/lyrics_cache.h"

#include <utility>

#include "base/unicode.h"
#include "media/lyric_display.h"

namespace qn::media {

std::string lyrics_cache_key(std::string_view title, std::string_view artist) {
  return to_lower_full(trim_white_space(title)) + "|" + to_lower_full(trim_white_space(artist));
}

LyricsStatus request_lyrics(LyricsState& cache, const Sender<LyricsRequest>& requests, std::string_view title,
                            std::string_view artist, std::string_view album, double duration) {
  const std::string_view trimmed_title = trim_white_space(title);
  if (trimmed_title.empty()) return LyricsIdle{};
  const std::string_view trimmed_artist = trim_white_space(artist);
  std::string key = lyrics_cache_key(trimmed_title, trimmed_artist);

  // The copy (for Found every line) is made while the read lock is held.
  std::optional<LyricsStatus> known = cache.read_with([&](const auto& map) -> std::optional<LyricsStatus> {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (known) return *std::move(known);

  // Pending goes in before the request leaves: the worker learns of the key only through the
  // request, so its answer can never be overwritten by this insert.
  cache.write([&](auto& map) { map.try_emplace(key, LyricsPending{}); });
  (void)requests.send(LyricsRequest{std::move(key), std::string(trimmed_title), std::string(trimmed_artist),
                                    std::string(trim_white_space(album)), duration});
  return LyricsPending{};
}

CachedLyrics::CachedLyrics(Sender<LyricsRequest> requests, std::shared_ptr<LyricsState> cache,
                           std::shared_ptr<LyricsGeneration> generation, std::shared_ptr<const Clock> clock)
    : requests_(std::move(requests)),
      cache_(std::move(cache)),
      generation_(std::move(generation)),
      clock_(std::move(clock)) {}

LyricsStatus CachedLyrics::request_lyrics(std::string_view title, std::string_view artist, std::string_view album,
                                          double duration) {
  // Read before the cache: an answer stored after it raises it past the one kept with the status.
  const uint64_t generation = generation_->load();
  if (last_ && last_->generation == generation && last_->title == title && last_->artist == artist)
    return last_->status;
  LyricsStatus status = media::request_lyrics(*cache_, requests_, title, artist, album, duration);
  if (!last_) last_.emplace();
  last_->title.assign(title);
  last_->artist.assign(artist);
  last_->generation = generation;
  last_->status = status;
  return status;
}

std::optional<LyricDisplay> CachedLyrics::current_lyric_display(const SmartLyricsSync& smart, float offset_secs,
                                                                const MediaState& media) {
  if (!media.has_session || media.title.empty()) return std::nullopt;
  const LyricsStatus status = request_lyrics(media.title, media.artist, media.album, media.duration);
  const auto* found = std::get_if<LyricsFound>(&status);
  if (found == nullptr) return std::nullopt;
  const double clock = lyric_clock(media, clock_->now(), offset_secs, smart.offset_secs());
  return lyric_display_at(*found->result, media.duration, clock);
}

}  // namespace qn::media
