#pragma once
// The news route of a question: whether it is about current news (its own words, or for a short
// follow-up the last question's), what to search for, and the fresh headlines. Up to eight RSS
// feeds are read in parallel on short-lived threads, each with an agent of its own and short
// time-outs; their lines are merged (at most ten, each once) and kept four minutes in the worker's
// cache, and web snippets complete them when the feeds give nothing or the user allowed the web.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/tools.h"
#include "assistant/tools_web.h"
#include "base/clock.h"
#include "base/http.h"

namespace qn::assistant {

inline constexpr size_t NEWS_LINE_LIMIT = 10;
inline constexpr std::chrono::seconds FEED_CONNECT_TIMEOUT{4};
inline constexpr std::chrono::seconds FEED_READ_TIMEOUT{4};
inline constexpr std::string_view NEWS_CACHE_PREFIX = "rss:";

// One RSS source of a news fetch.
struct NewsFeed {
  std::string url;
  std::string label;
  size_t max_items = 0;
  bool operator==(const NewsFeed&) const = default;
};

// The roots of the news search service and of the seven outlets' feeds.
struct NewsRoots {
  std::string search;
  std::string cnn_indonesia, antara, cnbc_indonesia, tempo, detik, bbc_world, al_jazeera;
};

// What a news fetch needs besides the worker's agent and cache.
struct NewsSetup {
  NewsRoots feeds;
  SearchRoots search;             // the web completion
  std::string user_agent;         // the feed agents', the worker's own
  bool allow_plain_http = false;  // a feed root was pointed at an http:// address
  AgentFactory make_agent;        // the feed agents; empty: libcurl's
  std::chrono::milliseconds deadline = ASSISTANT_REQUEST_DEADLINE;
  http::AbandonCheck abandoned;  // the question went stale: every feed stops at once
};

// The question is about current news: a news word in it, or a follow-up word with a match word
// ("prediksi", "menang", "skor", "jadwal"), or a follow-up word after a user turn with a news word.
// `last_user_turn`: the content of the newest history turn whose role is "user", if any.
bool is_news_intent(std::string_view prompt, std::optional<std::string_view> last_user_turn);

// The search text: the prompt trimmed; a short follow-up (a context word, fewer than 8 words) gets
// the first 60 characters of the last user turn in front, unless that is the same text.
std::string search_query(std::string_view prompt, std::optional<std::string_view> last_user_turn);

// The query lower-cased without its filler words ("berita", "terbaru", "hari ini", "terkini",
// "news", each removed everywhere, in that order), trimmed; inner blanks stay as they are.
std::string news_topic(std::string_view query);

// The feeds one fetch of `query` reads, in table order: the news search when the topic has at least
// 3 bytes, the five Indonesian outlets always, the two world feeds for a world word.
std::vector<NewsFeed> news_feeds(std::string_view query, const NewsRoots& roots);

http::ClientOptions feed_agent_options(const NewsSetup& setup);

// One feed thread's work: its own agent, then read_rss. Nothing when the feed gives no line.
std::optional<std::vector<std::string>> run_news_fetch(const NewsFeed& feed, const NewsSetup& setup);

// Each feed's lines in feed order, a line already taken skipped, at most NEWS_LINE_LIMIT in all.
std::vector<std::string> merge_news(const std::vector<std::optional<std::vector<std::string>>>& per_feed);

// The external data of a news question: the merged headlines (from the cache when the same
// lower-cased query was fetched less than four minutes ago), completed by a web search when there
// are none or `web_search` is set. Nothing when neither finds anything.
std::optional<std::string> fetch_news(http::HttpClient& agent, ToolCache& cache, const Clock& clock,
                                      std::string_view query, bool web_search, const NewsSetup& setup);

}  // namespace qn::assistant
