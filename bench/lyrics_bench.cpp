// The lyrics lookups the overlay makes several times per frame (a cache hit: trims, lower-casing,
// one hash lookup and a copy of the lines) and the lyric display on top of one, for a track of 60
// lines; and parse_lrc over an answer at the 512 KiB body limit. Target on the development machine:
// a hit and a display each well below 20 us.

#include <benchmark/benchmark.h>

#include <string>

#include "base/clock.h"
#include "media/lrc_parse.h"
#include "media/lyrics_cache.h"
#include "media/lyrics_worker.h"

namespace qn::media {
namespace {

std::string sixty_lines() {
  std::string lrc = "[ar:Band]\n[ti:Lagu]\n";
  for (int i = 0; i < 60; ++i) {
    lrc += "[" + std::to_string(i / 60) + ":" + std::to_string(i % 60 * 3 % 60) + ".50]";
    lrc += "kata demi kata di baris nomor " + std::to_string(i) + "\n";
  }
  return lrc;
}

struct LyricsScene {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<LyricsState> cache = std::make_shared<LyricsState>();
  std::shared_ptr<LyricsGeneration> generation = std::make_shared<LyricsGeneration>(0);
  Receiver<LyricsRequest> requests;
  std::unique_ptr<CachedLyrics> lyrics;
  AbsentSmartLyrics smart;
  MediaState media;

  using Channel = std::pair<Sender<LyricsRequest>, Receiver<LyricsRequest>>;
  explicit LyricsScene(Channel channel = unbounded_channel<LyricsRequest>()) : requests(std::move(channel.second)) {
    lyrics = std::make_unique<CachedLyrics>(std::move(channel.first), cache, generation, clock);
    media.has_session = media.playing = true;
    media.title = "Lagu Yang Cukup Panjang (Official Video)";
    media.artist = "Band Dan Tamu";
    media.duration = 200;
    media.position = 95;
    media.updated_at = clock->now();
    store_lyrics(*cache, *generation, lyrics_cache_key(media.title, media.artist),
                 LyricsFound{*parse_lrc(sixty_lines())});
  }
};

void BM_RequestLyricsHit(benchmark::State& st) {
  LyricsScene scene;
  for (auto _ : st) {
    benchmark::DoNotOptimize(scene.lyrics->request_lyrics(scene.media.title, scene.media.artist, "", 200));
  }
}
BENCHMARK(BM_RequestLyricsHit);

void BM_CurrentLyricDisplay(benchmark::State& st) {
  LyricsScene scene;
  for (auto _ : st) {
    benchmark::DoNotOptimize(scene.lyrics->current_lyric_display(scene.smart, 0.45f, scene.media));
  }
}
BENCHMARK(BM_CurrentLyricDisplay);

void BM_ParseLrcAtTheBodyLimit(benchmark::State& st) {
  std::string text;
  while (text.size() < 512 * 1024) text += sixty_lines();
  for (auto _ : st) benchmark::DoNotOptimize(parse_lrc(text));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseLrcAtTheBodyLimit);

}  // namespace
}  // namespace qn::media
