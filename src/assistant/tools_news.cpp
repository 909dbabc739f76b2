/*
 * Decides whether a question is about current news, builds its search text and gathers headlines
 * and web snippets for it. On a cache miss fetch_news has news_feeds choose the sources, reads
 * each on its own thread, and merges the results once the threads are joined. Headlines go into
 * the cache, web snippets do not. A cache hit is taken whatever its age, so old entries must be
 * purged before a request gets here.
 */
#include "assistant/tools_news.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>

#include "assistant/words.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::assistant {
namespace {

// Compared with lower-cased text, so a new entry must be lower case too.
constexpr std::string_view NEWS_WORDS[] = {"berita",
                                           "news",
                                           "terkini",
                                           "kabar hari ini",
                                           "update hari ini",
                                           "viral",
                                           "headline",
                                           "isu terbaru",
                                           "kejadian hari ini",
                                           "info terbaru",
                                           "bola",
                                           "timnas",
                                           "liga",
                                           "pertandingan",
                                           "match",
                                           "klasemen",
                                           "skor",
                                           "presiden",
                                           "wakil presiden",
                                           "wapres",
                                           "menteri",
                                           "pemilu",
                                           "mpr",
                                           "dpr",
                                           "pilpres",
                                           "kebijakan",
                                           "aturan baru",
                                           "gempa",
                                           "banjir",
                                           "bencana",
                                           "ihsg",
                                           "saham",
                                           "inflasi",
                                           "mundur",
                                           "dilantik",
                                           "resmi",
                                           "kapan pemilihan",
                                           "kapan dilantik",
                                           "kapan rilis",
                                           "kapan main",
                                           "kapan jadwal",
                                           "siapa sekarang",
                                           "siapa yang menjabat",
                                           "baru rilis",
                                           "rilis terbaru",
                                           "2026"};
constexpr std::string_view FOLLOW_UP_WORDS[] = {
    "prediksi",   "menang",       "kalah",     "peluang",    "hasil",       "jadwal",        "skor",       "menurut lu",
    "menurut lo", "menurut kamu", "kira-kira", "gimana nih", "lanjutannya", "kelanjutannya", "update nya", "updatenya"};
constexpr std::string_view MATCH_WORDS[] = {"prediksi", "menang", "skor", "jadwal"};
constexpr std::string_view CONTEXT_WORDS[] = {"prediksi",  "lanjut",     "hasilnya",     "menurut",      "gimana",
                                              "terus",     "kapan main", "menang siapa", "siapa menang", "skornya",
                                              "jadwalnya", "itu",        "tadi",         "mereka",       "dia "};
constexpr std::string_view WORLD_WORDS[] = {"dunia", "global", "internasional", "world"};
constexpr std::string_view NEWS_FILLER_WORDS[] = {"berita", "terbaru", "hari ini", "terkini", "news"};

// A short follow-up borrows at most this much of the question before it.
constexpr size_t BORROWED_CHARACTERS = 60;
constexpr size_t FOLLOW_UP_MAX_WORDS = 8;
constexpr size_t TOPIC_MIN_BYTES = 3;

}  // namespace

bool is_news_intent(std::string_view prompt, std::optional<std::string_view> last_user_turn) {
  const std::string text = to_lower_full(prompt);
  if (contains_any(text, NEWS_WORDS)) return true;
  if (!contains_any(text, FOLLOW_UP_WORDS)) return false;
  // A match word needs no history: "siapa menang" counts as news on its own.
  if (contains_any(text, MATCH_WORDS)) return true;
  // Other follow-up words lean on the last user turn: "peluang mereka" is news after "jadwal
  // liga", because "liga" is a news word.
  return last_user_turn && contains_any(to_lower_full(*last_user_turn), NEWS_WORDS);
}

std::string search_query(std::string_view prompt, std::optional<std::string_view> last_user_turn) {
  const std::string_view t = trim_white_space(prompt);
  const std::string lt = to_lower_full(t);
  // After "Jadwal timnas malam ini", the prompt "siapa menang" becomes "Jadwal timnas malam ini
  // siapa menang". Seven words is the longest follow-up that still borrows.
  if (last_user_turn && contains_any(lt, CONTEXT_WORDS) && split_white_space(t).size() < FOLLOW_UP_MAX_WORDS) {
    const std::string_view p = first_scalars(*last_user_turn, BORROWED_CHARACTERS);
    const std::string_view trimmed = trim_white_space(p);
    // Without the comparison, a question asked twice would be put in front of itself.
    if (!trimmed.empty() && to_lower_full(p) != lt) return std::string(trimmed) + " " + std::string(t);
  }
  return std::string(t);
}

std::string news_topic(std::string_view query) {
  std::string topic = to_lower_full(query);
  // "berita gempa terbaru" leaves "gempa"; "berita terbaru hari ini" leaves nothing, and
  // news_feeds then skips the news search.
  for (const std::string_view filler : NEWS_FILLER_WORDS) topic = replace_all(topic, filler, "");
  return std::string(trim_white_space(topic));
}

// The order ranks the sources, because merge_news fills its ten lines from the front. If all feeds
// give their full number of distinct lines, the search supplies 5, the first two outlets 2 each
// and the third 1. Without the search the five outlets fill all ten, so the world feeds count when
// earlier ones fall short.
std::vector<NewsFeed> news_feeds(std::string_view query, const NewsRoots& roots) {
  std::vector<NewsFeed> feeds;
  if (const std::string topic = news_topic(query); topic.size() >= TOPIC_MIN_BYTES) {
    feeds.push_back({news_search_url(roots.search, url_form(topic)), "Google News ID", 5});
  }
  feeds.push_back({roots.cnn_indonesia + "/nasional/rss", "CNN Indonesia", 2});
  feeds.push_back({roots.antara + "/rss/terkini.xml", "Antara News", 2});
  feeds.push_back({roots.cnbc_indonesia + "/news/rss", "CNBC Indonesia", 2});
  feeds.push_back({roots.tempo + "/nasional", "Tempo", 2});
  feeds.push_back({roots.detik + "/index.php/detikcom", "Detik", 2});
  if (contains_any(to_lower_full(query), WORLD_WORDS)) {
    feeds.push_back({roots.bbc_world + "/news/world/rss.xml", "BBC World", 2});
    feeds.push_back({roots.al_jazeera + "/xml/rss/all.xml", "Al Jazeera", 2});
  }
  return feeds;
}

http::ClientOptions feed_agent_options(const NewsSetup& setup) {
  http::ClientOptions options;
  options.user_agent = setup.user_agent;
  // The worker waits for the slowest feed. Short connect and read limits drop a silent one early,
  // the deadline ends one that keeps trickling, and `abandoned` stops them when the question goes
  // stale.
  options.connect_timeout = FEED_CONNECT_TIMEOUT;
  options.read_timeout = FEED_READ_TIMEOUT;
  options.timeout = setup.deadline;
  options.allow_plain_http = setup.allow_plain_http;
  options.abandoned = setup.abandoned;
  return options;
}

std::optional<std::vector<std::string>> run_news_fetch(const NewsFeed& feed, const NewsSetup& setup) {
  const http::ClientOptions options = feed_agent_options(setup);
  // Feed threads run this at the same time, so a supplied factory must cope with concurrent calls.
  std::unique_ptr<http::HttpClient> agent =
      setup.make_agent ? setup.make_agent(options) : http::make_curl_client(options);
  if (!agent) return std::nullopt;
  return read_rss(*agent, feed.url, feed.label, feed.max_items);
}

std::vector<std::string> merge_news(const std::vector<std::optional<std::vector<std::string>>>& per_feed) {
  std::vector<std::string> taken;
  // Holds views into the strings of `per_feed`, which stay put during the call; views into `taken`
  // could dangle when that vector grows.
  std::unordered_set<std::string_view> seen;
  for (const auto& lines : per_feed) {
    if (!lines) continue;
    for (const std::string& line : *lines) {
      // Tested before a line is added, so the result stops at exactly ten.
      if (taken.size() >= NEWS_LINE_LIMIT) return taken;
      if (seen.insert(line).second) taken.push_back(line);
    }
  }
  return taken;
}

std::optional<std::string> fetch_news(http::HttpClient& agent, ToolCache& cache, const Clock& clock,
                                      std::string_view query, bool web_search_allowed, const NewsSetup& setup) {
  // The web setting is not part of the key, since the entry holds headlines alone and serves the
  // query with the web on or off.
  const std::string key = std::string(NEWS_CACHE_PREFIX) + to_lower_full(query);
  std::optional<std::string> news;
  if (const auto hit = cache.find(key); hit != cache.end()) {
    news = hit->second.value;
  } else {
    const std::vector<NewsFeed> feeds = news_feeds(query, setup.feeds);
    // One slot per feed, written only by its own thread; a feed whose thread could not start or
    // ended abnormally keeps its empty slot.
    std::vector<std::optional<std::vector<std::string>>> results(feeds.size());
    std::vector<std::thread> threads;
    // Reserved up front so that push_back cannot fail on a reallocation while threads run:
    // destroying a joinable std::thread terminates the program.
    threads.reserve(feeds.size());
    for (size_t i = 0; i < feeds.size(); ++i) {
      // A fetch that throws leaves its slot empty: the thread's guard ends it before the slot is written.
      auto thread = spawn_named("quartzNook news",
                                [&feeds, &setup, &results, i] { results[i] = run_news_fetch(feeds[i], setup); });
      if (thread) threads.push_back(std::move(*thread));
    }
    // The threads refer to `feeds`, `setup` and `results`, so they must end before the slots are
    // read and before these locals go away.
    for (std::thread& t : threads) t.join();
    const std::vector<std::string> lines = merge_news(results);
    // An empty outcome is not cached, so the same question asks the feeds again.
    if (!lines.empty()) {
      news = join_lines(lines);
      cache.insert_or_assign(key, ToolCacheEntry{*news, clock.now()});
    }
  }
  if (news && !web_search_allowed) return news;
  // Reached without headlines, or with headlines when the web is allowed. If one half is missing
  // the other is returned alone.
  std::optional<std::string> web = web_search(agent, setup.search, query);
  if (!news) return web;
  if (!web) return news;
  return *news + "\n" + *web;
}

}  // namespace qn::assistant
