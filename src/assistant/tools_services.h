#pragma once
// The program's tools: the quick answers, the news feeds, the web search and the translations on
// the public services of the service table (app/services.h, each root replaced by its
// QUARTZNOOK_<SERVICE>_URL override where one is set), and the screen capture on the desktop's
// screen. The worker calls them through AssistantTools.
#include <memory>

#include "app/services.h"
#include "assistant/tools.h"
#include "assistant/tools_news.h"
#include "assistant/tools_quick.h"
#include "assistant/tools_translate.h"
#include "assistant/tools_web.h"
#include "base/clock.h"
#include "platform/screen_capture.h"

namespace qn::assistant {

struct ToolRoots {
  QuickAnswerRoots quick;
  TranslateRoots translate;
  SearchRoots search;
  NewsRoots news;
  bool plain_http = false;  // one of them was pointed at an http:// address
};

ToolRoots tool_roots(const platform::EnvLookup& env);

struct ToolsSetup {
  ToolRoots roots;
  std::shared_ptr<const Clock> clock;               // stamps what the cache keeps; none: the system's
  std::shared_ptr<platform::ScreenCapture> screen;  // none: every capture fails
  AgentFactory make_feed_agent;                     // the news feeds' agents; empty: libcurl's
  std::chrono::milliseconds feed_deadline = ASSISTANT_REQUEST_DEADLINE;  // each feed's whole request
};

class ServiceTools final : public AssistantTools {
 public:
  explicit ServiceTools(ToolsSetup setup);

  std::optional<QuickAnswer> quick_answer(http::HttpClient& agent, std::string_view prompt, ToolCache& cache) override;
  bool is_news_intent(std::string_view prompt, std::span<const ChatTurn> history) override;
  std::string search_query(std::string_view prompt, std::span<const ChatTurn> history) override;
  std::optional<std::string> fetch_news(http::HttpClient& agent, ToolCache& cache, std::string_view query,
                                        bool web_search, const http::AbandonCheck& abandoned) override;
  std::optional<std::string> web_search(http::HttpClient& agent, std::string_view query) override;
  std::optional<Translation> translate(http::HttpClient& agent, std::string_view text,
                                       std::string_view target) override;
  std::optional<std::string> capture_screen() override;

 private:
  ToolsSetup setup_;
  NewsSetup news_;
};

// The content of the newest turn whose role is "user"; none when there is no such turn.
std::optional<std::string_view> last_user_turn(std::span<const ChatTurn> history);

}  // namespace qn::assistant
