#pragma once
// The second source of synchronised lyrics: the NetEase music service. A search for the track, its
// songs scored like the LRCLIB candidates, and the lyrics of at most the two best songs, the first
// that parse winning. Runs on the lyrics worker's thread with the worker's client; every request
// carries the service root as its Referer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"
#include "media/lyrics_cache.h"
#include "media/lyrics_records.h"

namespace qn::media {

// A song needs more than this to be asked for its lyrics.
inline constexpr double NETEASE_MIN_SCORE = 5;
// Lyric requests per lookup, best songs first.
inline constexpr size_t NETEASE_LYRIC_TRIES = 2;

// Synchronised lyrics with the score of the track they belong to.
struct ScoredLyrics {
  double score = 0;
  LyricsResult lyrics;
};

struct NetEaseCandidate {
  double score = 0;
  NetEaseSong song;
};

// The songs scoring above NETEASE_MIN_SCORE, in list order: artists joined by ", ", durations of
// 1000 ms or less taken as none.
std::vector<NetEaseCandidate> score_netease_songs(std::span<const NetEaseSong> songs, const LyricsRequest& request);

// "/api/search/get/web?s=Q&type=1&limit=6" and "/api/song/lyric?id=ID&lv=1&kv=1&tv=-1" below `root`,
// each with the Referer root + "/".
http::Request netease_search_request(std::string_view root, std::string_view q);
http::Request netease_lyric_request(std::string_view root, uint64_t id);

// The first of the two best candidates whose lyrics parse, with its score; none when the search
// fails, finds no candidate, or neither candidate's lyrics are usable. At most three requests.
std::optional<ScoredLyrics> fetch_netease_lyrics(http::HttpClient& client, std::string_view root,
                                                 const LyricsRequest& request, std::string_view q);

}  // namespace qn::media
