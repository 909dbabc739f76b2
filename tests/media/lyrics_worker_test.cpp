/*
 * Runs the lyrics worker against a scripted HTTP client and checks what it leaves in the shared
 * cache. Where the loop is called directly, it runs on the test's own thread: requests are queued
 * first, the sender is dropped so that the loop can end, and the results are read after it
 * returns. Where the service starts a thread, the test waits for the generation to move before it
 * asks again, and a mutex guards what that thread recorded.
 */
#include "media/lyrics_worker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>

#include "base/thread.h"
#include "support/desktop.h"
#include "support/fake_http_client.h"
#include "support/threads.h"

namespace qn::media {
namespace {

using test::FakeHttpClient;
using test::ScriptedAnswer;

constexpr const char* SYNCED = R"({"syncedLyrics":"[00:01.00]ada"})";

// The key ignores case: "Ada" by "Band" is stored under "ada|band", the form the lookups below
// use.
LyricsRequest req(std::string title) { return LyricsRequest{lyrics_cache_key(title, "Band"), title, "Band", "", 0}; }

bool found(const LyricsState& cache, const std::string& key) {
  return cache.read_with([&](const auto& map) {
    const auto it = map.find(key);
    return it != map.end() && std::holds_alternative<LyricsFound>(it->second);
  });
}

// A missing key gives false here as well as in found(), so a true result proves that the worker
// stored this very outcome.
bool not_found(const LyricsState& cache, const std::string& key) {
  return cache.read_with([&](const auto& map) {
    const auto it = map.find(key);
    return it != map.end() && std::holds_alternative<LyricsNotFound>(it->second);
  });
}

TEST(LyricsWorker, OneStoreAndOneRaisePerRequestInOrder) {
  FakeHttpClient client;
  // Only Ada gets an answer. Every request for Hilang fails to connect, so that lookup runs
  // through all its sources before it ends as not found.
  client.handler = [](const http::Request& r) {
    if (r.url.find("track_name=Ada") != std::string::npos) return ScriptedAnswer{.body = SYNCED};
    return ScriptedAnswer{.send_error = http::Error{http::ErrorKind::Connect, "no route"}};
  };
  LyricsState cache;
  LyricsGeneration generation{0};
  auto [tx, rx] = unbounded_channel<LyricsRequest>();
  ASSERT_TRUE(tx.send(req("Ada")));
  ASSERT_TRUE(tx.send(req("Hilang")));
  tx = Sender<LyricsRequest>();  // the overlay's handle is gone: the worker drains the queue and ends

  run_lyrics_worker(std::move(rx), cache, generation, client, {"https://lrclib.test", "https://netease.test"});
  EXPECT_TRUE(found(cache, "ada|band"));
  EXPECT_TRUE(not_found(cache, "hilang|band"));
  // A lookup that finds nothing raises the count just as a successful one does.
  EXPECT_EQ(generation.load(), 2u);
  // An assertion that stops the test, since the checks below index up to requests[3].
  ASSERT_EQ(client.requests.size(), 1u + 3u);  // Ada's exact match; Hilang's get, search and NetEase search
  EXPECT_EQ(client.requests[0].url, "https://lrclib.test/api/get?track_name=Ada&artist_name=Band");
  EXPECT_EQ(client.requests[3].url, "https://netease.test/api/search/get/web?s=Band+Hilang&type=1&limit=6");
}

TEST(LyricsWorker, ALookupThatThrowsEndsAsNotFoundAndTheWorkerGoesOn) {
  FakeHttpClient client;
  client.handler = [](const http::Request& r) -> ScriptedAnswer {
    if (r.url.find("track_name=Rusak") != std::string::npos) throw std::bad_alloc();
    return ScriptedAnswer{.body = SYNCED};
  };
  LyricsState cache;
  LyricsGeneration generation{0};
  auto [tx, rx] = unbounded_channel<LyricsRequest>();
  ASSERT_TRUE(tx.send(req("Rusak")));
  // Queued behind the throwing lookup, so its answer shows that the loop outlived the exception.
  ASSERT_TRUE(tx.send(req("Ada")));
  tx = Sender<LyricsRequest>();
  run_lyrics_worker(std::move(rx), cache, generation, client, {"https://l.test", "https://n.test"});
  EXPECT_TRUE(not_found(cache, "rusak|band"));
  EXPECT_TRUE(found(cache, "ada|band"));
  EXPECT_EQ(generation.load(), 2u);
}

TEST(LyricsWorker, ClientOptions) {
  const http::ClientOptions o = lyrics_client_options(false);
  EXPECT_EQ(o.user_agent, "quartzNook/0.6.1");
  EXPECT_EQ(o.timeout, std::chrono::seconds(7));
  EXPECT_FALSE(o.allow_plain_http);
  EXPECT_TRUE(lyrics_client_options(true).allow_plain_http);
}

// What the worker thread saw, written there and read here once the generation moved.
struct Seen {
  // Guards the fields below, which the worker's thread writes.
  std::mutex mutex;
  // One entry per HTTP request, so a thread that sends two appears twice.
  std::vector<std::string> threads;
  int clients = 0;
  http::ClientOptions options;
};

TEST(LyricsWorker, StartsItsNamedThreadWithOneClientAndAnswersThroughTheCache) {
  // Both lambdas hold a share, so the record outlives whichever of the test and the client ends
  // first.
  auto seen = std::make_shared<Seen>();
  LyricsWorkerSetup setup;
  setup.roots = {"https://l.test", "https://n.test"};
  setup.clock = std::make_shared<TestClock>();
  setup.make_client = [seen](const http::ClientOptions& options) {
    std::lock_guard lock(seen->mutex);
    ++seen->clients;
    seen->options = options;
    auto client = std::make_unique<FakeHttpClient>();
    client->handler = [seen](const http::Request&) {
      std::lock_guard lock(seen->mutex);
      seen->threads.push_back(current_thread_name());
      return ScriptedAnswer{.body = SYNCED};
    };
    return client;
  };
  std::unique_ptr<LyricsService> lyrics = start_lyrics_worker(std::move(setup));

  // The first request for a track returns at once with Pending; the lookup itself happens on the
  // worker's thread.
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(lyrics->request_lyrics("Satu", "Band", "", 0)));
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(lyrics->request_lyrics("Dua", "Band", "", 0)));
  // Waiting for another thread's work, not for a time rule of ours.
  ASSERT_TRUE(test::eventually([&] { return lyrics->generation() == 2; }));
  // Different casing reaches the entry stored for "Satu", so this is answered from the cache.
  EXPECT_TRUE(std::holds_alternative<LyricsFound>(lyrics->request_lyrics("satu", "BAND", "", 0)));
  EXPECT_TRUE(std::holds_alternative<LyricsFound>(lyrics->request_lyrics("Dua", "Band", "", 0)));

  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->clients, 1);
  EXPECT_EQ(seen->options.user_agent, "quartzNook/0.6.1");
  ASSERT_EQ(seen->threads.size(), 2u);
  EXPECT_EQ(seen->threads[0], "quartzNook lyrics");
}

// Not a cache whose requests go nowhere and leave every track Pending.
TEST(LyricsWorker, AWorkerThatCannotStartGivesTheAbsentService) {
  // The outcome travels back as the lambda's return value, 0 for the absent service, and is
  // checked outside.
  const int code = test::without_new_threads([] {
    LyricsWorkerSetup setup;
    setup.clock = std::make_shared<TestClock>();
    setup.make_client = [](const http::ClientOptions&) { return std::make_unique<FakeHttpClient>(); };
    auto lyrics = start_lyrics_worker(std::move(setup));
    return dynamic_cast<AbsentLyrics*>(lyrics.get()) != nullptr ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn::media
