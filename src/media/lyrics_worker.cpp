/*
 * Runs lyrics lookups on a thread of their own and publishes the answers through a shared cache
 * and a counter. start_lyrics_worker builds the channel, cache and counter, gives one end to the
 * thread and the other to the returned handle. The thread makes its HTTP client, then
 * run_lyrics_worker takes requests one by one, looks each up and passes the result to
 * store_lyrics.
 */
#include "media/lyrics_worker.h"

#include <utility>

#include "app/services.h"
#include "app/version.h"
#include "base/worker_thread.h"

namespace qn::media {

http::ClientOptions lyrics_client_options(bool allow_plain_http) {
  return http::ClientOptions{.user_agent = "quartzNook/" + std::string(app::APP_VERSION),
                             .timeout = LYRICS_HTTP_TIMEOUT,
                             .max_redirects = LYRICS_MAX_REDIRECTS,
                             .allow_plain_http = allow_plain_http};
}

void store_lyrics(LyricsState& cache, LyricsGeneration& generation, const std::string& key, LyricsStatus status) {
  // Replaces whatever stood under the key, so a repeated request overwrites its earlier answer.
  cache.write([&](auto& map) { map.insert_or_assign(key, std::move(status)); });
  generation.fetch_add(1);
}

void run_lyrics_worker(Receiver<LyricsRequest> requests, LyricsState& cache, LyricsGeneration& generation,
                       http::HttpClient& client, const LyricsServiceRoots& roots) {
  while (std::optional<LyricsRequest> request = requests.recv()) {
    LyricsStatus status = LyricsNotFound{};
    // Caught inside the loop, because an exception that left it would also end the service for
    // later requests.
    try {
      status = look_up_lyrics(client, roots, *request);
    } catch (...) {
      // Out of memory on a hostile answer, or the like: this track has no lyrics.
      status = LyricsNotFound{};
    }
    store_lyrics(cache, generation, request->key, std::move(status));
  }
}

LyricsWorkerSetup default_lyrics_setup(std::shared_ptr<const Clock> clock) {
  const app::ServiceRoot lrclib = app::service_root(app::Service::LrcLib);
  const app::ServiceRoot netease = app::service_root(app::Service::NetEase);
  LyricsWorkerSetup setup;
  setup.roots = {lrclib.url, netease.url};
  // One client serves both services, so a plain root for either one allows plain HTTP for both.
  setup.allow_plain_http = lrclib.plain_http || netease.plain_http;
  setup.make_client = [](const http::ClientOptions& options) { return http::make_curl_client(options); };
  setup.clock = std::move(clock);
  return setup;
}

std::unique_ptr<LyricsService> start_lyrics_worker(LyricsWorkerSetup setup) {
  // Cache and counter are owned jointly by the thread's closure and the handle, so a lookup still
  // running after the overlay drops its handle writes to live objects.
  auto cache = std::make_shared<LyricsState>();
  auto generation = std::make_shared<LyricsGeneration>(0);
  auto [sender, receiver] = unbounded_channel<LyricsRequest>();
  // Without a client the worker ends at once: the overlay's sends then fail and new tracks stay Pending.
  auto serve = [cache, generation, roots = setup.roots, allow = setup.allow_plain_http,
                make_client = setup.make_client](Receiver<LyricsRequest> requests) {
    std::unique_ptr<http::HttpClient> client = make_client(lyrics_client_options(allow));
    if (client) run_lyrics_worker(std::move(requests), *cache, *generation, *client, roots);
  };
  if (!spawn_channel_worker<LyricsRequest>(std::string(LYRICS_THREAD_NAME), std::move(receiver), std::move(serve))) {
    return std::make_unique<AbsentLyrics>();
  }
  // The closure above holds its own copies of the cache and counter pointers, so moving these away
  // takes nothing from the thread.
  return std::make_unique<CachedLyrics>(std::move(sender), std::move(cache), std::move(generation),
                                        std::move(setup.clock));
}

}  // namespace qn::media
