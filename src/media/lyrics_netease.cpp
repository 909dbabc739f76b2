/*
 * Searches NetEase for the track, scores the songs found against the request and fetches lyrics,
 * best song first, until one text parses. fetch_netease_lyrics drives the chain and the other
 * functions build its requests or rank its songs. A failed search ends the lookup with nothing,
 * while a failed lyric request only moves it on to the next song.
 */
#include "media/lyrics_netease.h"

#include <algorithm>

#include "media/lrc_parse.h"
#include "media/lyrics_http.h"
#include "media/lyrics_scoring.h"

namespace qn::media {
namespace {

// The root must come without a slash at the end, since the paths start with one and the Referer
// adds its own.
http::Request netease_get(std::string_view root, std::string_view path, const std::string& query) {
  http::Request request;
  request.url = std::string(root) + std::string(path) + "?" + query;
  request.headers.push_back({"Referer", std::string(root) + "/"});
  return request;
}

}  // namespace

std::vector<NetEaseCandidate> score_netease_songs(std::span<const NetEaseSong> songs, const LyricsRequest& request) {
  std::vector<NetEaseCandidate> candidates;
  for (const NetEaseSong& song : songs) {
    std::string artists;
    for (const NetEaseArtist& artist : song.artists) {
      // Compares addresses, not names, so a name listed twice still gets its separator.
      if (&artist != &song.artists.front()) artists += ", ";
      artists += artist.name;
    }
    std::optional<double> duration;
    if (song.duration > 1000) duration = static_cast<double>(song.duration) / 1000;
    const double score = score_candidate(request, song.name, artists, duration);
    // An equal title (40), another artist (-10) and a length 10 s off (-20) make 10 and pass; with
    // the title only contained (22) the sum is -8 and the song is dropped.
    if (score > NETEASE_MIN_SCORE) candidates.push_back({score, song});
  }
  return candidates;
}

http::Request netease_search_request(std::string_view root, std::string_view q) {
  return netease_get(root, "/api/search/get/web", http::query_string({{"s", q}, {"type", "1"}, {"limit", "6"}}));
}

http::Request netease_lyric_request(std::string_view root, uint64_t id) {
  const std::string text = std::to_string(id);
  return netease_get(root, "/api/song/lyric",
                     http::query_string({{"id", text}, {"lv", "1"}, {"kv", "1"}, {"tv", "-1"}}));
}

std::optional<ScoredLyrics> fetch_netease_lyrics(http::HttpClient& client, std::string_view root,
                                                 const LyricsRequest& request, std::string_view q) {
  const auto text = fetch_answer_text(client, netease_search_request(root, q), NETEASE_SEARCH_LIMIT);
  if (!text) return std::nullopt;
  const auto search = read_netease_search(*text);
  if (!search || !search->result) return std::nullopt;

  std::vector<NetEaseCandidate> candidates = score_netease_songs(search->result->songs, request);
  // Equal scores keep the service's order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const NetEaseCandidate& a, const NetEaseCandidate& b) { return a.score > b.score; });
  // Cutting must follow the sort, or the first songs listed would be kept instead of the best.
  if (candidates.size() > NETEASE_LYRIC_TRIES) candidates.resize(NETEASE_LYRIC_TRIES);

  for (const NetEaseCandidate& candidate : candidates) {
    const auto body = fetch_answer_text(client, netease_lyric_request(root, candidate.song.id), LYRICS_BODY_LIMIT);
    if (!body) continue;
    const auto answer = read_netease_lyric(*body);
    if (!answer || !answer->lrc || !answer->lrc->lyric) continue;
    // The score travels with the lyrics so that look_up_lyrics can weigh them against a weak
    // LRCLIB candidate.
    if (auto lyrics = parse_lrc(*answer->lrc->lyric)) return ScoredLyrics{candidate.score, *std::move(lyrics)};
  }
  return std::nullopt;
}

}  // namespace qn::media
