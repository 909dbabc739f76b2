/*
 * Checks the lyrics cache from the caller's side: a lookup either answers from the map or marks
 * the track as pending and queues a request for it. No worker runs here. The tests take its part
 * by draining the channel to see what was asked and by storing answers under a key, which later
 * lookups of that key must return.
 */
#include "media/lyrics_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/lyrics_worker.h"

namespace qn::media {
namespace {

class LyricsCache : public ::testing::Test {
 public:
  LyricsCache() {
    auto [tx, rx] = unbounded_channel<LyricsRequest>();
    sender = std::move(tx);
    // Held by pointer so that a test can destroy the receiving end while the sender lives on.
    receiver = std::make_unique<Receiver<LyricsRequest>>(std::move(rx));
  }

  LyricsStatus ask(std::string_view title, std::string_view artist, std::string_view album = "", double duration = 0) {
    return request_lyrics(cache, sender, title, artist, album, duration);
  }
  // Takes what is queued without waiting, so a second call returns only what was asked since the
  // first.
  std::vector<LyricsRequest> sent() {
    std::vector<LyricsRequest> out;
    while (auto r = receiver->try_recv()) out.push_back(std::move(*r));
    return out;
  }
  size_t entries() const {
    return cache.read_with([](const auto& map) { return map.size(); });
  }

  LyricsState cache;
  LyricsGeneration generation{0};
  Sender<LyricsRequest> sender;
  std::unique_ptr<Receiver<LyricsRequest>> receiver;
};

TEST_F(LyricsCache, BlankTitleIsIdleAndTouchesNothing) {
  EXPECT_TRUE(std::holds_alternative<LyricsIdle>(ask(" \t\u3000", "Band")));
  EXPECT_TRUE(std::holds_alternative<LyricsIdle>(ask("", "")));
  EXPECT_EQ(entries(), 0u);
  EXPECT_TRUE(sent().empty());
}

TEST_F(LyricsCache, OneRequestPerKeyWithTheFirstCallsFields) {
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(ask(" Song ", "Band ", " Album ", 215.5)));
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(ask(" Song ", "Band ", " Album ", 215.5)));  // same frame
  // Case, album and duration differ here, yet the key is still song|band, so the pending entry
  // answers and nothing more is queued.
  EXPECT_TRUE(std::holds_alternative<LyricsPending>(ask("SONG", "band", "Another", 99)));
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].key, "song|band");
  EXPECT_EQ(requests[0].title, "Song");
  EXPECT_EQ(requests[0].artist, "Band");
  EXPECT_EQ(requests[0].album, "Album");
  EXPECT_EQ(requests[0].duration, 215.5);
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(generation.load(), 0u);  // inserting Pending does not count
}

TEST_F(LyricsCache, KeyRule) {
  // The key is the trimmed, lower-cased title and artist joined by a bar without escaping, so
  // "a|b" by "c" and "a" by "b|c" share one key. Trimming and lower-casing go beyond ASCII.
  const struct {
    std::string_view title, artist, key;
  } cases[] = {
      {"Song", "", "song|"},
      {"a|b", "c", "a|b|c"},
      {"a", "b|c", "a|b|c"},
      {"ÉTÉ", "Ünïcode", "été|ünïcode"},
      {"été", "ünïcode", "été|ünïcode"},
      {"\u00A0Lagu\u3000", " \tBAND\n", "lagu|band"},
  };
  for (const auto& c : cases) EXPECT_EQ(lyrics_cache_key(c.title, c.artist), c.key) << c.title;
  (void)ask("a|b", "c");
  (void)ask("a", "b|c");
  (void)ask("ÉTÉ", "X");
  (void)ask("été", "x");
  // Four lookups but two keys: a|b|c and été|x.
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(LyricsCache, StoredAnswersStayAndAreNeverAskedAgain) {
  (void)ask("Hilang", "Band");
  (void)ask("Ada", "Band");
  // Draining here lets the final check see only requests made after the answers were stored.
  ASSERT_EQ(sent().size(), 2u);
  store_lyrics(cache, generation, "hilang|band", LyricsNotFound{});
  LyricsResult lines{{{1.0, "satu"}, {2.0, "dua"}}, true};
  store_lyrics(cache, generation, "ada|band", LyricsFound{lines});
  EXPECT_EQ(generation.load(), 2u);

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::holds_alternative<LyricsNotFound>(ask("Hilang", "Band")));
  auto found = ask("Ada", "Band");
  ASSERT_TRUE(std::holds_alternative<LyricsFound>(found));
  // Every lookup shares the stored lines (read-only) instead of copying them.
  const auto again = ask("ADA", "band");
  ASSERT_TRUE(std::holds_alternative<LyricsFound>(again));
  // Compares the handles, not the lines: equal means that both lookups point at one stored result.
  EXPECT_EQ(std::get<LyricsFound>(again).result, std::get<LyricsFound>(found).result);
  EXPECT_EQ(std::get<LyricsFound>(again).result->lines[0].text, "satu");
  EXPECT_EQ(std::get<LyricsFound>(again).result->lines[1].time, 2.0);
  EXPECT_TRUE(std::get<LyricsFound>(again).result->synced);
  EXPECT_TRUE(sent().empty());
}

TEST_F(LyricsCache, WithTheWorkerGoneNewTracksStayPending) {
  receiver.reset();
  // The request can't be delivered, but the entry is still added, and the second call adds no
  // other.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::holds_alternative<LyricsPending>(ask("Baru", "Band")));
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace qn::media
