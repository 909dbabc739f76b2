#pragma once
// The lyrics cache: every track met during the run, keyed by its trimmed, lower-cased title and
// artist, each Pending until the lyrics worker stores Found or NotFound, which then stays. The
// overlay thread reads it through request_lyrics, which never waits on the network: a miss inserts
// Pending and sends the worker one request, so every key is asked for at most once per run.
//
// Threads: request_lyrics runs on the overlay thread only; it holds the read lock while it copies
// one entry (found lyrics are shared, not copied) and the write lock only while it inserts Pending,
// and sends with no lock held. The worker holds the write lock only while it stores one answer,
// then raises the generation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/channel.h"
#include "base/clock.h"
#include "base/shared.h"
#include "media/lyrics.h"

namespace qn::media {

// What the overlay hands the worker for one track; the texts are trimmed, not lower-cased.
struct LyricsRequest {
  std::string key;
  std::string title;
  std::string artist;   // may be empty
  std::string album;    // may be empty
  double duration = 0;  // seconds as the session reports them, 0 when unknown
};

// Entries are only inserted or replaced, never removed: one per distinct key for the whole run.
using LyricsState = Shared<std::unordered_map<std::string, LyricsStatus>>;
// Raised by the worker after each stored answer, Found or NotFound alike.
using LyricsGeneration = std::atomic<uint64_t>;

// Title and artist each trimmed of Unicode white space, fully lower-cased and joined by "|".
// Nothing is escaped: "a|b" by "c" and "a" by "b|c" share a key.
std::string lyrics_cache_key(std::string_view title, std::string_view artist);

// Idle for a blank title (nothing touched, nothing sent); the stored entry; on a miss
// Pending, inserted before the one request leaves. A request the worker can no longer take is
// dropped, and its key stays Pending.
LyricsStatus request_lyrics(LyricsState& cache, const Sender<LyricsRequest>& requests, std::string_view title,
                            std::string_view artist, std::string_view album, double duration);

// A handle's last lookup, asked again several times a frame: good while the worker stores nothing
// (the generation stands) and the title and artist are the same.
struct LastLookup {
  std::string title, artist;
  uint64_t generation = 0;
  LyricsStatus status;
};

// The overlay's handle: the sending end of the worker's channel, the cache and the counter it
// shares with the worker, and the clock the lyric display reads (the one the media snapshot's
// updated_at comes from).
class CachedLyrics final : public LyricsService {
 public:
  CachedLyrics(Sender<LyricsRequest> requests, std::shared_ptr<LyricsState> cache,
               std::shared_ptr<LyricsGeneration> generation, std::shared_ptr<const Clock> clock);

  LyricsStatus request_lyrics(std::string_view title, std::string_view artist, std::string_view album,
                              double duration) override;
  uint64_t generation() const override { return generation_->load(); }
  std::optional<LyricDisplay> current_lyric_display(const SmartLyricsSync& smart, float offset_secs,
                                                    const MediaState& media) override;

 private:
  Sender<LyricsRequest> requests_;
  std::shared_ptr<LyricsState> cache_;
  std::shared_ptr<LyricsGeneration> generation_;
  std::shared_ptr<const Clock> clock_;
  std::optional<LastLookup> last_;
};

}  // namespace qn::media
