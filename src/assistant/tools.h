#pragma once
// The assistant worker's tools behind one interface: the quick answers of public services, the news
// route, the web search, the translation services and the screen capture. Each runs on the worker
// thread with the worker's HTTP agent and cache, and none ever fails loudly: a tool that finds
// nothing gives nothing, and the worker goes on without it.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assistant/assistant_state.h"
#include "base/clock.h"
#include "base/http.h"

namespace qn::assistant {

// The worker's cache of tool answers: a key text to its value and when it was stored. Only the
// worker thread touches it.
struct ToolCacheEntry {
  std::string value;
  Instant stored_at{};
};
using ToolCache = std::unordered_map<std::string, ToolCacheEntry>;

// Entries this old are removed at the start of every request; no lookup tests the age itself.
inline constexpr std::chrono::seconds TOOL_CACHE_MAX_AGE{240};

// Removes every entry aged TOOL_CACHE_MAX_AGE or more (an entry stored after `now` stays).
void purge_tool_cache(ToolCache& cache, Instant now);

// A question answered from a public service (assistant/tools_quick.h).
struct QuickAnswer {
  std::string text;
  std::string title;
  std::string note;
  bool operator==(const QuickAnswer&) const = default;
};

// A text in the target language (assistant/tools_translate.h).
struct Translation {
  std::string text;
  std::string source;  // the language code the service reported, or "auto"
  bool operator==(const Translation&) const = default;
};

// The most one request of the assistant may take, connection to last byte: each attempt of the chat
// request, each tool's fetch, each news feed. A service that trickles its answer is cut off here and
// fails as a time-out does.
inline constexpr std::chrono::seconds ASSISTANT_REQUEST_DEADLINE{30};

// Makes an HTTP agent with the given options (the worker's own, a news feed's).
using AgentFactory = std::function<std::unique_ptr<http::HttpClient>(http::ClientOptions)>;

class AssistantTools {
 public:
  virtual ~AssistantTools() = default;
  // A currency, crypto-price or weather answer; reads and fills the cache.
  virtual std::optional<QuickAnswer> quick_answer(http::HttpClient& agent, std::string_view prompt,
                                                  ToolCache& cache) = 0;
  // Whether the question is about current news (the history lends a follow-up its topic).
  virtual bool is_news_intent(std::string_view prompt, std::span<const ChatTurn> history) = 0;
  // The search text of the news route and the web search.
  virtual std::string search_query(std::string_view prompt, std::span<const ChatTurn> history) = 0;
  // News lines, web snippets or both, for the news route. The feeds' own agents stop when
  // `abandoned` says the question went stale.
  virtual std::optional<std::string> fetch_news(http::HttpClient& agent, ToolCache& cache, std::string_view query,
                                                bool web_search, const http::AbandonCheck& abandoned) = 0;
  // Search snippets, one per line.
  virtual std::optional<std::string> web_search(http::HttpClient& agent, std::string_view query) = 0;
  virtual std::optional<Translation> translate(http::HttpClient& agent, std::string_view text,
                                               std::string_view target) = 0;
  // The primary screen as a "data:image/jpeg;base64," URL.
  virtual std::optional<std::string> capture_screen() = 0;
};

// No tools: every tool finds nothing, so questions go to the chat service without external data and
// translations and captures fail as they do when their services give nothing. The worker's when it
// is given none; the program's are ServiceTools (assistant/tools_services.h).
class AbsentTools final : public AssistantTools {
 public:
  std::optional<QuickAnswer> quick_answer(http::HttpClient&, std::string_view, ToolCache&) override { return {}; }
  bool is_news_intent(std::string_view, std::span<const ChatTurn>) override { return false; }
  std::string search_query(std::string_view prompt, std::span<const ChatTurn>) override;
  std::optional<std::string> fetch_news(http::HttpClient&, ToolCache&, std::string_view, bool,
                                        const http::AbandonCheck&) override {
    return {};
  }
  std::optional<std::string> web_search(http::HttpClient&, std::string_view) override { return {}; }
  std::optional<Translation> translate(http::HttpClient&, std::string_view, std::string_view) override { return {}; }
  std::optional<std::string> capture_screen() override { return {}; }
};

// A price, a fare, a fee, a menu, a promotion or a ticket is asked about.
bool is_price_question(std::string_view text);

}  // namespace qn::assistant
