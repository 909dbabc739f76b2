#pragma once
// The assistant worker, the body of the thread "quartzNook orvex-ai": the only place where the
// assistant talks to the network. It takes requests one at a time in the order they were sent,
// answers them with its tools and the chat-completions service, and publishes every outcome into
// the shared AssistantState; the overlay never waits for it. It ends when the last sender of its
// channel is gone.
//
// An Ask goes: quick answers (public services allowed, no screenshot), then the route (screenshot,
// news, or a web search for web-search, price and freshness questions), a tools-done publication of
// the route title, the service key, the chat request and the answer. Every publication of an
// outcome first tests that the request is still current; a stale request publishes nothing and, once
// its tools are done, costs no chat request.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services.h"
#include "assistant/assistant_state.h"
#include "assistant/tools.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/http.h"
#include "platform/environment.h"

namespace qn::assistant {

// The agent every network call of the worker goes through.
inline constexpr std::string_view WORKER_USER_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) quartzNook/0.5";
inline constexpr std::chrono::seconds WORKER_CONNECT_TIMEOUT{6};
inline constexpr std::chrono::seconds WORKER_READ_TIMEOUT{25};

inline constexpr std::string_view PRICE_NOTE = "Harga bisa beda tiap outlet/daerah";
// The environment variable that supplies the service key when the configuration has none.
inline constexpr const char* API_KEY_ENV = "QUARTZNOOK_AI_API_KEY";

// What the worker is given besides its channel, the state and the counter.
struct WorkerSetup {
  std::shared_ptr<const Clock> clock;
  // Makes the worker's one agent; empty: libcurl's.
  AgentFactory make_agent;
  // The agent may speak plain http (a service address the user pointed at an http:// root).
  bool allow_plain_http = false;
  app::ServiceRoot chat_root;
  std::shared_ptr<AssistantTools> tools;
  // Where QUARTZNOOK_AI_API_KEY is read, at each question; empty: nowhere (only the configured key).
  platform::EnvLookup env;
  // The agent's whole-request limit (tests make it short).
  std::chrono::milliseconds request_deadline = ASSISTANT_REQUEST_DEADLINE;
};

// The key of a question: the configured one trimmed, else the environment's, read now and trimmed
// (one that is not valid UTF-8 counts as unset), else empty.
std::string resolve_api_key(std::string_view configured, const platform::EnvLookup& env);

// Loops over the requests until the channel closes; returns without publishing anything then.
void run_assistant_worker(Receiver<AssistantRequest> receiver, std::shared_ptr<SharedAssistant> state,
                          std::shared_ptr<RequestCounter> counter, WorkerSetup setup);

// One request handled as the loop handles it (the cache purged first). For tests that step the
// worker on their own thread.
class AssistantWorker {
 public:
  AssistantWorker(std::shared_ptr<SharedAssistant> state, std::shared_ptr<RequestCounter> counter, WorkerSetup setup);
  ~AssistantWorker();
  void handle(AssistantRequest request);
  ToolCache& cache() { return cache_; }

 private:
  void handle_ask(Ask& ask);
  void handle_translate(const Translate& request);
  void handle_capture();
  void publish_failure(const AssistantRequest& request);
  bool stale() const;

  std::shared_ptr<SharedAssistant> state_;
  std::shared_ptr<RequestCounter> counter_;
  WorkerSetup setup_;
  // The request being handled; its network calls are abandoned as soon as the counter moves past it.
  // 0 while a capture runs, which asks nothing of the network.
  std::atomic<uint64_t> current_id_{0};
  std::unique_ptr<http::HttpClient> agent_;
  ToolCache cache_;
};

}  // namespace qn::assistant
