#include "media/lyrics_lrclib.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/numeric.h"
#include "base/unicode.h"
#include "media/lrc_parse.h"
#include "media/lyrics_http.h"
#include "media/lyrics_netease.h"
#include "media/lyrics_records.h"
#include "media/lyrics_scoring.h"

namespace qn::media {

std::string lyrics_search_text(const LyricsRequest& request) {
  const std::string title = clean_title(request.title);
  if (request.artist.empty()) return title;
  return request.artist + " " + title;
}

http::Request lrclib_get_request(std::string_view root, const LyricsRequest& request) {
  std::vector<std::pair<std::string_view, std::string_view>> query{{"track_name", request.title},
                                                                   {"artist_name", request.artist}};
  if (!request.album.empty()) query.emplace_back("album_name", request.album);
  std::string seconds;
  if (request.duration > 1) {
    seconds = std::to_string(saturate_round<int64_t>(request.duration));
    query.emplace_back("duration", seconds);
  }
  return http::Request{.url = std::string(root) + "/api/get?" + http::query_string(query)};
}

http::Request lrclib_search_request(std::string_view root, std::string_view q) {
  return http::Request{.url = std::string(root) + "/api/search?" + http::query_string({{"q", q}})};
}

LyricsStatus look_up_lyrics(http::HttpClient& client, const LyricsServiceRoots& roots, const LyricsRequest& request) {
  // Set by the first record seen without usable synced lyrics; never replaced.
  std::optional<LyricsResult> plain;
  auto keep_plain = [&](const LrcLibRecord& record) {
    if (!plain) plain = plain_lyric_lines(record.plain_lyrics);
  };

  // 1. The exact match is taken as it stands: no scoring, no comparison with the request.
  if (auto text = fetch_answer_text(client, lrclib_get_request(roots.lrclib, request), LYRICS_BODY_LIMIT)) {
    if (auto record = read_lrclib_record(*text)) {
      if (auto synced = parse_lrc(record->synced_lyrics)) return LyricsFound{*std::move(synced)};
      keep_plain(*record);
    }
  }

  // 2 and 3. The search and its best synchronised candidate; ties keep the earlier one.
  const std::string q = lyrics_search_text(request);
  std::optional<ScoredLyrics> best;
  if (auto text = fetch_answer_text(client, lrclib_search_request(roots.lrclib, q), LYRICS_BODY_LIMIT)) {
    if (auto records = read_lrclib_search(*text)) {
      for (const LrcLibRecord& record : *records) {
        if (!record.synced_lyrics || trim_white_space(*record.synced_lyrics).empty()) {
          keep_plain(record);
          continue;
        }
        const double score =
            score_candidate(request, record.track_name.value_or(""), record.artist_name.value_or(""), record.duration);
        if (!(score > CANDIDATE_MIN_SCORE) || (best && !(score > best->score))) continue;
        if (auto synced = parse_lrc(record.synced_lyrics)) best = ScoredLyrics{score, *std::move(synced)};
      }
    }
  }

  // 4. A good enough candidate is taken; a weaker one only when NetEase has no better one.
  if (best) {
    if (best->score >= CANDIDATE_GOOD_SCORE) return LyricsFound{std::move(best->lyrics)};
    auto other = fetch_netease_lyrics(client, roots.netease, request, q);
    if (other && other->score > best->score) return LyricsFound{std::move(other->lyrics)};
    return LyricsFound{std::move(best->lyrics)};
  }

  // 5. NetEase whatever its score, then the plain lyrics.
  if (auto other = fetch_netease_lyrics(client, roots.netease, request, q)) {
    return LyricsFound{std::move(other->lyrics)};
  }
  if (plain) return LyricsFound{*std::move(plain)};
  return LyricsNotFound{};
}

}  // namespace qn::media
