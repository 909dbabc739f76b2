#pragma once
// The lyrics worker "quartzNook lyrics": it takes the overlay's LyricsRequests one at a time, in the
// order sent, runs the lookup chain for each, stores exactly one Found or NotFound under the
// request's key and raises the generation. It ends when the overlay's handle (the channel's sending
// end) is dropped. Nothing is reported or logged; a lookup that fails in any way, even by an
// exception, ends as NotFound.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/channel.h"
#include "base/clock.h"
#include "base/http.h"
#include "media/lyrics_cache.h"
#include "media/lyrics_lrclib.h"

namespace qn::media {

inline constexpr const char* LYRICS_THREAD_NAME = "quartzNook lyrics";
inline constexpr std::chrono::seconds LYRICS_HTTP_TIMEOUT{7};
// Redirects a lyrics request follows, as HTTP agents ordinarily do.
inline constexpr int LYRICS_MAX_REDIRECTS = 5;

// The one client of the worker's life: 7 s per request, user agent "quartzNook/<version>".
http::ClientOptions lyrics_client_options(bool allow_plain_http);

// Stores the answer under the key, then (with the lock released) raises the generation, so a
// reader that sees the new generation finds the answer.
void store_lyrics(LyricsState& cache, LyricsGeneration& generation, const std::string& key, LyricsStatus status);

// The thread body: serves requests until the channel is closed and drained.
void run_lyrics_worker(Receiver<LyricsRequest> requests, LyricsState& cache, LyricsGeneration& generation,
                       http::HttpClient& client, const LyricsServiceRoots& roots);

using LyricsClientFactory = std::function<std::unique_ptr<http::HttpClient>(const http::ClientOptions&)>;

struct LyricsWorkerSetup {
  LyricsServiceRoots roots;
  bool allow_plain_http = false;  // a root was set to an http:// address
  LyricsClientFactory make_client;
  std::shared_ptr<const Clock> clock;  // the lyric display's, the media snapshot's clock
};

// The program's own: the LRCLIB and NetEase roots (with their QUARTZNOOK_*_URL overrides) and libcurl.
LyricsWorkerSetup default_lyrics_setup(std::shared_ptr<const Clock> clock);

// Creates the empty cache, the counter and the channel, starts the worker thread (detached: the
// overlay never waits for it) and gives the overlay its handle. A thread that cannot start gives
// AbsentLyrics.
std::unique_ptr<LyricsService> start_lyrics_worker(LyricsWorkerSetup setup);

}  // namespace qn::media
