#pragma once
// The JSON answers of the two lyrics services, read on the strict reader: keys exact, a listed key
// twice or of another type makes the whole answer unreadable, other keys are skipped, and nothing
// but white space may follow the one value. Optional members take null as absent; the others refuse
// null. NetEase numbers are integer literals from 0 to 2^64 − 1 only.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"

namespace qn::media {

// One track of LRCLIB ("/api/get" answers one, "/api/search" an array of them).
struct LrcLibRecord {
  std::optional<std::string> track_name;
  std::optional<std::string> artist_name;
  std::optional<double> duration;  // seconds
  std::optional<std::string> plain_lyrics;
  std::optional<std::string> synced_lyrics;  // LRC text
};

constexpr auto json_record(json::Tag<LrcLibRecord>) {
  using json::field;
  return json::record("LrcLibRecord", field("trackName", &LrcLibRecord::track_name),
                      field("artistName", &LrcLibRecord::artist_name), field("duration", &LrcLibRecord::duration),
                      field("plainLyrics", &LrcLibRecord::plain_lyrics),
                      field("syncedLyrics", &LrcLibRecord::synced_lyrics));
}

struct NetEaseArtist {
  std::string name;
};

struct NetEaseSong {
  uint64_t id = 0;  // required
  std::string name;
  std::vector<NetEaseArtist> artists;
  uint64_t duration = 0;  // milliseconds
};

struct NetEaseSearchResult {
  std::vector<NetEaseSong> songs;  // null is unreadable
};

struct NetEaseSearchResp {
  std::optional<NetEaseSearchResult> result;
};

struct NetEaseLrcBody {
  std::optional<std::string> lyric;  // LRC text
};

struct NetEaseLyricResp {
  std::optional<NetEaseLrcBody> lrc;
};

constexpr auto json_record(json::Tag<NetEaseArtist>) {
  return json::record("NetEaseArtist", json::field("name", &NetEaseArtist::name));
}
constexpr auto json_record(json::Tag<NetEaseSong>) {
  using json::field, json::required;
  return json::record("NetEaseSong", field("id", &NetEaseSong::id, required), field("name", &NetEaseSong::name),
                      field("artists", &NetEaseSong::artists), field("duration", &NetEaseSong::duration));
}
constexpr auto json_record(json::Tag<NetEaseSearchResult>) {
  return json::record("NetEaseSearchResult", json::field("songs", &NetEaseSearchResult::songs));
}
constexpr auto json_record(json::Tag<NetEaseSearchResp>) {
  return json::record("NetEaseSearchResp", json::field("result", &NetEaseSearchResp::result));
}
constexpr auto json_record(json::Tag<NetEaseLrcBody>) {
  return json::record("NetEaseLrcBody", json::field("lyric", &NetEaseLrcBody::lyric));
}
constexpr auto json_record(json::Tag<NetEaseLyricResp>) {
  return json::record("NetEaseLyricResp", json::field("lrc", &NetEaseLyricResp::lrc));
}

// Objects only: the record mapping would also take a record's positional array form, which no
// answer of these services has, and an answer of another shape than the one given is unreadable.
json::Status read_value(const json::Value& v, LrcLibRecord& out);
json::Status read_value(const json::Value& v, NetEaseArtist& out);
json::Status read_value(const json::Value& v, NetEaseSong& out);
json::Status read_value(const json::Value& v, NetEaseSearchResult& out);
json::Status read_value(const json::Value& v, NetEaseSearchResp& out);
json::Status read_value(const json::Value& v, NetEaseLrcBody& out);
json::Status read_value(const json::Value& v, NetEaseLyricResp& out);

[[nodiscard]] std::expected<LrcLibRecord, json::Error> read_lrclib_record(std::string_view text);
[[nodiscard]] std::expected<std::vector<LrcLibRecord>, json::Error> read_lrclib_search(std::string_view text);
[[nodiscard]] std::expected<NetEaseSearchResp, json::Error> read_netease_search(std::string_view text);
[[nodiscard]] std::expected<NetEaseLyricResp, json::Error> read_netease_lyric(std::string_view text);

}  // namespace qn::media
