/*
 * Connects the worker's tool interface to the functions that do the work. The constructor takes
 * over a ToolsSetup and derives the news settings from it once; the calls then forward to
 * namespace assistant with the roots, clock or screen they need. The HTTP client and the cache
 * come from the caller with each call, so the object keeps neither.
 */
#include "assistant/tools_services.h"

#include "assistant/tools_capture.h"
#include "assistant/worker.h"

namespace qn::assistant {

ToolRoots tool_roots(const platform::EnvLookup& env) {
  using app::Service;
  ToolRoots r;
  // Captures r by reference: every root taken through here also feeds r.plain_http, which a direct
  // call of app::service_root would miss.
  auto root = [&](Service service) {
    app::ServiceRoot s = app::service_root(service, env);
    r.plain_http |= s.plain_http;
    return std::move(s.url);
  };
  r.quick = {root(Service::Currency), root(Service::Crypto), root(Service::Weather)};
  r.translate = {root(Service::TranslatePrimary), root(Service::TranslateSecondary)};
  r.search = {root(Service::WebSearch), root(Service::NewsSearch)};
  // The news tools share the web search's news root, so r.search must be filled before this copy.
  r.news.search = r.search.news;
  r.news.cnn_indonesia = root(Service::NewsCnnIndonesia);
  r.news.antara = root(Service::NewsAntara);
  r.news.cnbc_indonesia = root(Service::NewsCnbcIndonesia);
  r.news.tempo = root(Service::NewsTempo);
  r.news.detik = root(Service::NewsDetik);
  r.news.bbc_world = root(Service::NewsBbcWorld);
  r.news.al_jazeera = root(Service::NewsAlJazeera);
  return r;
}

// Walks back from the newest turn, so a reply after the last question is passed over. The view
// points into that turn's content and holds only while the history stays alive and unchanged.
std::optional<std::string_view> last_user_turn(std::span<const ChatTurn> history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->role == "user") return std::string_view(it->content);
  }
  return std::nullopt;
}

ServiceTools::ServiceTools(ToolsSetup setup) : setup_(std::move(setup)) {
  // quick_answer and fetch_news dereference the clock without a test, so it must be set from here
  // on.
  if (!setup_.clock) setup_.clock = std::make_shared<SystemClock>();
  news_.feeds = setup_.roots.news;
  news_.search = setup_.roots.search;
  news_.user_agent = WORKER_USER_AGENT;
  news_.allow_plain_http = setup_.roots.plain_http;
  news_.make_agent = setup_.make_feed_agent;
  news_.deadline = setup_.feed_deadline;
}

std::optional<QuickAnswer> ServiceTools::quick_answer(http::HttpClient& agent, std::string_view prompt,
                                                      ToolCache& cache) {
  // The qualifier picks the free function; the bare name would find this member instead.
  return assistant::quick_answer(agent, setup_.roots.quick, prompt, cache, *setup_.clock);
}

bool ServiceTools::is_news_intent(std::string_view prompt, std::span<const ChatTurn> history) {
  return assistant::is_news_intent(prompt, last_user_turn(history));
}

std::string ServiceTools::search_query(std::string_view prompt, std::span<const ChatTurn> history) {
  return assistant::search_query(prompt, last_user_turn(history));
}

std::optional<std::string> ServiceTools::fetch_news(http::HttpClient& agent, ToolCache& cache, std::string_view query,
                                                    bool web_search, const http::AbandonCheck& abandoned) {
  // A copy for each call, so that one request's abandon check does not stay in news_ for the next.
  NewsSetup news = news_;
  news.abandoned = abandoned;
  return assistant::fetch_news(agent, cache, *setup_.clock, query, web_search, news);
}

std::optional<std::string> ServiceTools::web_search(http::HttpClient& agent, std::string_view query) {
  return assistant::web_search(agent, setup_.roots.search, query);
}

std::optional<Translation> ServiceTools::translate(http::HttpClient& agent, std::string_view text,
                                                   std::string_view target) {
  return assistant::translate(agent, setup_.roots.translate, text, target);
}

std::optional<std::string> ServiceTools::capture_screen() {
  if (!setup_.screen) return std::nullopt;
  return capture_screen_data_url(*setup_.screen);
}

}  // namespace qn::assistant
