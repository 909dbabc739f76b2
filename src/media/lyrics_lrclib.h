#pragma once
// The lookup of one track, as the lyrics worker runs it: LRCLIB's exact match, then LRCLIB's search
// with the best-scoring synchronised candidate, then NetEase when nothing scored well enough, and
// plain lyrics as the last resort. Every failure only moves the lookup on; the answer is Found or
// NotFound, never an error.
#include <string>
#include <string_view>

#include "base/http.h"
#include "media/lyrics_cache.h"

namespace qn::media {

// The two services' roots ("https://host", no slash at the end).
struct LyricsServiceRoots {
  std::string lrclib;
  std::string netease;
};

// The artist, a space and the cleaned title; the cleaned title alone without an artist.
std::string lyrics_search_text(const LyricsRequest& request);

// "/api/get" with track_name, artist_name, album_name (only when not empty) and duration (rounded
// half away from zero, only when above 1 s); "/api/search" with q.
http::Request lrclib_get_request(std::string_view root, const LyricsRequest& request);
http::Request lrclib_search_request(std::string_view root, std::string_view q);

// The whole chain for one request; Found or NotFound.
LyricsStatus look_up_lyrics(http::HttpClient& client, const LyricsServiceRoots& roots, const LyricsRequest& request);

}  // namespace qn::media
