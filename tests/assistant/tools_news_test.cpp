// The news route: intent and query rules, the feeds a query reads, and fetches against a loopback
// server standing in for every feed and the search pages.
#include "assistant/tools_news.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <stdexcept>

#include "loopback.h"
#include "support/desktop.h"
#include "support/http_test_server.h"

namespace qn::assistant {
namespace {

using test::HttpTestServer;
using test::Reply;

// A news word in the prompt decides by itself. The last user turn matters only when the prompt
// holds a follow-up word, which is why "menurut lu gimana?" appears three times with different
// histories and "oke makasih" stays false even after an earthquake question.
TEST(NewsIntent, WordsOfThePromptOrOfTheLastUserTurn) {
  const struct {
    std::string_view prompt;
    std::optional<std::string_view> last_user;
    bool news;
  } cases[] = {
      {"hasil pertandingan timnas", std::nullopt, true},
      {"BERITA apa hari ini", std::nullopt, true},  // lower-cased first
      {"siapa presiden sekarang?", std::nullopt, true},
      {"cara bikin kopi", std::nullopt, false},
      {"prediksi juara", std::nullopt, true},       // a follow-up word that is a match word
      {"menurut lu gimana?", std::nullopt, false},  // a follow-up word, no history
      {"menurut lu gimana?", "banjir jakarta parah", true},
      {"menurut lu gimana?", "resep nasi goreng", false},
      {"kira-kira kenapa", "gempa di cianjur", true},
      {"oke makasih", "gempa di cianjur", false},  // no follow-up word
  };
  for (const auto& c : cases) EXPECT_EQ(is_news_intent(c.prompt, c.last_user), c.news) << c.prompt;
}

// The borrowed turn goes in front of the prompt with one blank between them, and the prompt's own
// outer blanks are trimmed first. Without a previous turn the prompt is used alone.
TEST(SearchQuery, ShortFollowUpsBorrowTheLastUserTurn) {
  EXPECT_EQ(search_query("  menurut lu gimana?  ", "banjir jakarta parah"), "banjir jakarta parah menurut lu gimana?");
  EXPECT_EQ(search_query("menurut lu gimana?", std::nullopt), "menurut lu gimana?");
  // Eight words or more never borrow, whatever they hold.
  EXPECT_EQ(search_query("terus gimana nasib tim itu di liga musim depan", "timnas"),
            "terus gimana nasib tim itu di liga musim depan");
  // "dia " ends in a blank: at the very end of the prompt it does not match; "media sosial" does.
  EXPECT_EQ(search_query("siapa dia", "pemilu 2024"), "siapa dia");
  // Follow-up words are found anywhere in the text, not just as whole words: "media sosial"
  // contains "dia " across the end of its first word.
  EXPECT_EQ(search_query("media sosial", "pemilu 2024"), "pemilu 2024 media sosial");
  // The borrowed text is at most 60 characters, trimmed.
  const std::string long_turn = "  " + std::string(70, 'x');
  // The cut comes before the trim: the first 60 characters are 2 blanks and 58 letters, and
  // trimming then leaves 58. Trimming first would have left 60 letters.
  EXPECT_EQ(search_query("terus?", long_turn), std::string(58, 'x') + " terus?");
  // The same text is not doubled; a blank turn lends nothing.
  EXPECT_EQ(search_query("Itu Tadi", "itu tadi"), "Itu Tadi");
  EXPECT_EQ(search_query("itu tadi", "   "), "itu tadi");
}

// With one origin for all the roots, only the path tells the feeds apart, so the replies and the
// request counts further down go by path.
NewsRoots roots_at(const std::string& origin) {
  NewsRoots r;
  r.search = r.cnn_indonesia = r.antara = r.cnbc_indonesia = r.tempo = r.detik = r.bbc_world = r.al_jazeera = origin;
  return r;
}

std::vector<std::string> labels(const std::vector<NewsFeed>& feeds) {
  std::vector<std::string> out;
  for (const auto& f : feeds) out.push_back(f.label);
  return out;
}

// A prompt made up only of news words leaves an empty topic and gets the five fixed feeds. "Berita
// Dunia" leaves "dunia", which puts the search feed in front, and being a world word it also adds
// two feeds at the end: 1 + 5 + 2 = 8. The order matters, since merging takes lines in feed order.
TEST(NewsFeeds, TopicDecidesTheSearchFeedAndWorldWordsTheWorldFeeds) {
  const NewsRoots roots = roots_at("https://n.test");
  const std::vector<std::string> fixed = {"CNN Indonesia", "Antara News", "CNBC Indonesia", "Tempo", "Detik"};

  EXPECT_EQ(news_topic("berita terbaru hari ini"), "");
  EXPECT_EQ(labels(news_feeds("berita terbaru hari ini", roots)), fixed);

  const auto world = news_feeds("Berita Dunia", roots);
  ASSERT_EQ(world.size(), 8u);
  EXPECT_EQ(world[0], (NewsFeed{"https://n.test/rss/search?q=dunia&hl=id&gl=ID&ceid=ID:id", "Google News ID", 5}));
  EXPECT_EQ(world[1], (NewsFeed{"https://n.test/nasional/rss", "CNN Indonesia", 2}));
  EXPECT_EQ(world[2].url, "https://n.test/rss/terkini.xml");
  EXPECT_EQ(world[3].url, "https://n.test/news/rss");
  EXPECT_EQ(world[4].url, "https://n.test/nasional");
  EXPECT_EQ(world[5].url, "https://n.test/index.php/detikcom");
  EXPECT_EQ(world[6], (NewsFeed{"https://n.test/news/world/rss.xml", "BBC World", 2}));
  EXPECT_EQ(world[7], (NewsFeed{"https://n.test/xml/rss/all.xml", "Al Jazeera", 2}));

  // Cutting "berita" out of the middle leaves the blanks on both sides of it. They are not
  // collapsed, so the URL carries two plus signs.
  EXPECT_EQ(news_topic("harga berita emas"), "harga  emas");
  EXPECT_EQ(news_feeds("harga berita emas", roots)[0].url,
            "https://n.test/rss/search?q=harga++emas&hl=id&gl=ID&ceid=ID:id");
  // A topic of three bytes that keeps no letter still reads the search feed, with an empty text.
  EXPECT_EQ(news_feeds("berita ???", roots)[0].url, "https://n.test/rss/search?q=&hl=id&gl=ID&ceid=ID:id");
  // Two bytes are too short a topic for a search, so only the fixed feeds remain.
  EXPECT_EQ(news_feeds("ab", roots).size(), 5u);
}

TEST(MergeNews, FeedOrderEachLineOnceAtMostTen) {
  using Lines = std::optional<std::vector<std::string>>;
  // The first feed gives 3 lines, the missing one none, and the third only "d", because its "b" is
  // already taken and uses up no place. Four more make 8, so the last feed has room for "i" and
  // "j" while "k" and "l" fall away.
  std::vector<Lines> feeds = {Lines{{"a", "b", "c"}}, std::nullopt, Lines{{"b", "d"}}, Lines{{"e", "f", "g", "h"}},
                              Lines{{"i", "j", "k", "l"}}};
  EXPECT_EQ(merge_news(feeds), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
}

// The label and number make each title distinct within one call, so a line can only repeat when a
// test asks for the same range twice. The label here is part of the title; the bracketed name in
// the results comes from the feed list.
std::string feed_of(std::string_view label, int first, int count) {
  std::string s = "<rss><channel>";
  for (int i = first; i < first + count; ++i) {
    s += "<item><title>Kabar " + std::string(label) + " nomor " + std::to_string(i) + "</title></item>";
  }
  return s + "</channel></rss>";
}

// The server is declared first, so it is built before the client and destroyed after it. SetUp
// gives each feed a good reply, and a test then replaces the replies it cares about by registering
// the same path again before it fetches.
class FetchNews : public ::testing::Test {
 protected:
  void SetUp() override {
    setup.feeds = roots_at(server.origin());
    // Both search pages live on the same server too, told apart by the paths /html/ and /lite/.
    setup.search = {server.origin(), server.origin()};
    setup.user_agent = "quartzNook-feeds";
    setup.allow_plain_http = true;
    server.on("/nasional/rss", Reply::text(200, feed_of("cnn", 1, 2)));
    server.on("/rss/terkini.xml", Reply::text(200, feed_of("antara", 1, 2)));
    server.on("/news/rss", Reply::text(200, feed_of("cnbc", 1, 2)));
    server.on("/nasional", Reply::text(200, feed_of("tempo", 1, 2)));
    server.on("/index.php/detikcom", Reply::text(200, feed_of("detik", 1, 2)));
    server.on("/news/world/rss.xml", Reply::text(200, feed_of("bbc", 1, 2)));
    server.on("/xml/rss/all.xml", Reply::text(200, feed_of("aljazeera", 1, 2)));
    // Five items here and two in each of the other feeds make the ten-line cap fall inside the
    // CNBC feed: 5 + 2 + 2 + 1.
    server.on("/rss/search", Reply::text(200, feed_of("google", 1, 5)));
  }
  // Only the path is compared, so a search request counts whatever topic its query carries.
  size_t requests_to(std::string_view path) const {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  HttpTestServer server;
  std::unique_ptr<http::HttpClient> agent = testing::loopback_agent();
  TestClock clock;
  ToolCache cache;
  NewsSetup setup;
};

TEST_F(FetchNews, EightFeedsMergeToTheFirstTenLinesAndAreCached) {
  const auto news = fetch_news(*agent, cache, clock, "Berita Dunia", false, setup);
  ASSERT_TRUE(news);
  EXPECT_EQ(*news,
            "- [Google News ID] Kabar google nomor 1\n- [Google News ID] Kabar google nomor 2\n"
            "- [Google News ID] Kabar google nomor 3\n- [Google News ID] Kabar google nomor 4\n"
            "- [Google News ID] Kabar google nomor 5\n- [CNN Indonesia] Kabar cnn nomor 1\n"
            "- [CNN Indonesia] Kabar cnn nomor 2\n- [Antara News] Kabar antara nomor 1\n"
            "- [Antara News] Kabar antara nomor 2\n- [CNBC Indonesia] Kabar cnbc nomor 1");
  EXPECT_EQ(server.request_count(), 8u) << "every included feed is read, also those past the cap";
  EXPECT_EQ(requests_to("/news/world/rss.xml"), 1u);
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("User-Agent"), "quartzNook-feeds") << r.path;
  // The key is "rss:" and the lower-cased prompt, which is why the second call, written in small
  // letters, finds the entry of the first.
  ASSERT_TRUE(cache.contains("rss:berita dunia"));
  EXPECT_EQ(cache.at("rss:berita dunia").value, *news);
  EXPECT_EQ(cache.at("rss:berita dunia").stored_at, clock.now());

  // The same question again (in other letter case) reads no feed.
  EXPECT_EQ(fetch_news(*agent, cache, clock, "berita dunia", false, setup), news);
  EXPECT_EQ(server.request_count(), 8u);
}

// A feed that keeps its answer coming a byte at a time (each byte well within the read time-out) is
// cut off at the feed's deadline; the others' lines still make the news. An abandoned question stops
// every feed.
TEST_F(FetchNews, ATricklingFeedEndsAtItsDeadlineAndAStaleQuestionStopsEveryFeed) {
  // One byte every two seconds would take 800,000 seconds for the whole body, more than nine days,
  // so within this test the reply cannot finish by itself.
  Reply trickle = Reply::text(200, std::string(400'000, 'x'));
  trickle.chunk_size = 1;
  trickle.chunk_delay = std::chrono::seconds(2);
  server.on("/nasional/rss", trickle);
  setup.deadline = std::chrono::milliseconds(300);
  const auto news = fetch_news(*agent, cache, clock, "berita terbaru", false, setup);
  ASSERT_TRUE(news);
  EXPECT_EQ(news->find("[CNN Indonesia]"), std::string::npos);
  EXPECT_NE(news->find("- [Antara News] Kabar antara nomor 1"), std::string::npos);

  // Every feed trickles, with no deadline that could end it: only the abandon check can.
  for (const char* path : {"/rss/terkini.xml", "/news/rss", "/nasional", "/index.php/detikcom"}) server.on(path, trickle);
  // The prompt also changes for this round: "berita terbaru" was cached by the first fetch, and
  // asking it again would be answered without reading a feed.
  setup.deadline = std::chrono::hours(1);
  // Both flags are shared between the test's thread and the fetching side while it runs, so they
  // have to be atomic.
  std::atomic<bool> stale = false;
  setup.abandoned = [&] { return stale.load(); };
  std::atomic<bool> done = false;
  // fetch_news blocks until its feeds are finished, so it needs a thread of its own for the test
  // to turn the question stale in the middle.
  std::thread fetch([&] {
    (void)fetch_news(*agent, cache, clock, "berita hari ini", false, setup);
    done = true;
  });
  // Five requests came from the first fetch and five from this one. Waiting for all ten makes sure
  // every feed is under way when the flag turns; turning it earlier could stop feeds before they
  // start and prove less.
  const bool all_asked = test::eventually([&] { return server.request_count() >= 5 + 5; });
  stale = true;
  // This is checked after the flag is set, and with EXPECT: an ASSERT would return past the join,
  // and destroying a thread that is still joinable ends the whole process.
  EXPECT_TRUE(all_asked);
  EXPECT_TRUE(test::eventually([&] { return done.load(); })) << "the feeds went on after the question went stale";
  fetch.join();
}

TEST_F(FetchNews, FiveFixedFeedsWithARepeatedLineTakenOnce) {
  // CNBC's feed has its first item twice: its two lines are the same line.
  server.on("/news/rss", Reply::text(200, feed_of("cnbc", 1, 1) + feed_of("cnbc", 1, 1)));
  // An error status makes Tempo a feed without lines. It was still asked, so the request count
  // below stays at five while the text holds 2 + 2 + 1 + 2 = 7 lines.
  server.on("/nasional", Reply::text(500, "down"));
  const auto news = fetch_news(*agent, cache, clock, "berita terbaru hari ini", false, setup);
  ASSERT_TRUE(news);
  EXPECT_EQ(*news,
            "- [CNN Indonesia] Kabar cnn nomor 1\n- [CNN Indonesia] Kabar cnn nomor 2\n"
            "- [Antara News] Kabar antara nomor 1\n- [Antara News] Kabar antara nomor 2\n"
            "- [CNBC Indonesia] Kabar cnbc nomor 1\n"
            "- [Detik] Kabar detik nomor 1\n- [Detik] Kabar detik nomor 2");
  EXPECT_EQ(server.request_count(), 5u);
  EXPECT_EQ(requests_to("/rss/search"), 0u) << "an empty topic reads no search feed";
}

TEST_F(FetchNews, TheWebCompletesTheNewsWhenAllowedEvenFromTheCache) {
  server.on("/html/", Reply::text(200, "<a class=\"result__snippet\" href=\"#\">Cuplikan web</a>"));
  const auto first = fetch_news(*agent, cache, clock, "berita terbaru hari ini", true, setup);
  ASSERT_TRUE(first);
  // The five feeds already give ten lines, so the web snippet is the eleventh: the cap holds for
  // the headlines and not for what the web adds after them.
  EXPECT_TRUE(first->ends_with("- [Detik] Kabar detik nomor 2\n- Cuplikan web")) << *first;
  EXPECT_EQ(requests_to("/html/"), 1u);
  const auto second = fetch_news(*agent, cache, clock, "berita terbaru hari ini", true, setup);
  EXPECT_EQ(second, first);
  // Only the headlines come from the cache. The web page is asked on both calls, while the feed on
  // the next line was read once.
  EXPECT_EQ(requests_to("/html/"), 2u);
  EXPECT_EQ(requests_to("/nasional/rss"), 1u);
}

// The feeds answer with status 200 but their only item yields no headline, so this covers feeds
// that work and have nothing to give. The web is then searched although the call does not allow it
// as an addition.
TEST_F(FetchNews, WithoutHeadlinesTheWebIsSearchedAndNothingIsCached) {
  server.otherwise([](const test::RecordedRequest&) { return Reply::text(503, ""); });
  for (const char* path : {"/nasional/rss", "/rss/terkini.xml", "/news/rss", "/nasional", "/index.php/detikcom"}) {
    server.on(path, Reply::text(200, "<rss><item><title>kosong</title></item></rss>"));
  }
  server.on("/html/", Reply::text(200, "<a class=\"result__snippet\">Hanya dari web</a>"));
  EXPECT_EQ(fetch_news(*agent, cache, clock, "berita terbaru", false, setup), "- Hanya dari web");
  // A web-only answer leaves no entry, so the next call for the same prompt reads the feeds again,
  // as the last fetch of this test does.
  EXPECT_TRUE(cache.empty());

  server.on("/html/", Reply::text(404, ""));
  server.on("/lite/", Reply::text(404, ""));
  // SetUp gave this path five headlines, so it has to be closed along with the two search pages
  // before the fetch can come back empty.
  server.on("/rss/search", Reply::text(404, ""));
  EXPECT_FALSE(fetch_news(*agent, cache, clock, "berita terbaru", false, setup));
}

TEST_F(FetchNews, AFeedWhoseThreadEndsAbnormallyIsAFeedWithoutLines) {
  setup.make_agent = [](http::ClientOptions options) -> std::unique_ptr<http::HttpClient> {
    // The factory also checks its options: an agent is made only when both time-outs are the ones
    // meant for feeds.
    if (options.connect_timeout != FEED_CONNECT_TIMEOUT || options.read_timeout != FEED_READ_TIMEOUT) return nullptr;
    // Feed threads may call the factory at the same moment. The atomic increment lets exactly one
    // of them see zero and throw.
    static std::atomic<int> made{0};
    if (made++ == 0) throw std::runtime_error("no agent for the first feed");
    return http::make_curl_client(options);
  };
  const auto news = fetch_news(*agent, cache, clock, "berita terbaru", false, setup);
  ASSERT_TRUE(news);
  // Whichever feed's thread threw, four of the five still count.
  size_t lines = 1;
  // Lines are separated by a newline with none after the last, so the count starts at 1: four
  // feeds of two lines have 7 newlines and 8 lines.
  for (const char c : *news) lines += c == '\n';
  EXPECT_EQ(lines, 8u);
}

}  // namespace
}  // namespace qn::assistant
