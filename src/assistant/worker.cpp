/*
 * Handles requests one at a time: handle() records the request's id, sends the request to the
 * handler of its kind, and turns an exception into that kind's failure on the page. The agent's
 * abandon test and publish_if_current both work from the shared counter, so a newer question stops
 * the network calls of the old one and also keeps its outcome off the page. Handlers change the
 * shared state only inside publication callbacks; file writes and network calls stay outside them.
 * Captures carry no id and are published unconditionally.
 */
#include "assistant/worker.h"

#include <exception>
#include <utility>

#include "assistant/chat_completion.h"
#include "assistant/memory.h"
#include "assistant/words.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::assistant {
namespace {

// Questions about something current search the web even with the switch off.
constexpr std::string_view FRESHNESS_WORDS[] = {"terbaru", "hari ini",    "sekarang", "2025",
                                                "2026",    "spesifikasi", "skor",     "klasemen"};
// An answer with one of these is coloured as a warning.
constexpr std::string_view ALERT_WORDS[] = {"yakin?",
                                            "serius?",
                                            "maksa",
                                            "ngawur",
                                            "mustahil",
                                            "percuma",
                                            "gagal",
                                            "error",
                                            "gangguan",
                                            "awas",
                                            "jangan percaya diri",
                                            "slide show",
                                            "kentang",
                                            "berbahaya",
                                            "bahaya"};

// Changes only the bytes a to z, so digits, hyphens and UTF-8 sequences pass through: "zh-cn"
// becomes "ZH-CN".
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Merges several lambdas into one callable for std::visit, which picks the one matching the
// request's kind. A new kind without its own lambda then fails to compile instead of being
// ignored.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The failure of a question as the chat page shows it, under the question it answers.
void set_chat_failure(AssistantState& s, std::string_view prompt, std::string_view text, Instant now) {
  s.question = prompt;
  s.busy = false;
  s.mood = AssistantMood::Alert;
  s.answer = text;
  s.answered_at = now;
  s.note.clear();
  s.title = TITLE_FAILURE;
}

// Here `text` is what the user wanted translated and becomes the question; in set_chat_failure the
// parameter of that name is the message shown as the answer.
void set_translate_failure(AssistantState& s, std::string_view text, Instant now) {
  s.question = text;
  s.busy = false;
  s.answered_at = now;
  s.note.clear();
  s.answer = TRANSLATE_FAILED_TEXT;
  s.mood = AssistantMood::Alert;
  s.title = TITLE_TRANSLATE_FAILED;
}

// Touches only the title and the waiting capture: the question, the answer and the busy flag
// belong to other requests and stay as they are.
void set_capture(AssistantState& s, std::optional<std::string> capture) {
  s.title = capture ? TITLE_CAPTURED : TITLE_CAPTURE_FAILED;
  s.pending_capture = std::move(capture);  // a failure also drops a capture that was waiting
}

}  // namespace

std::string resolve_api_key(std::string_view configured, const platform::EnvLookup& env) {
  // A configured key of nothing but white space counts as unset and falls through to the
  // environment.
  if (const std::string_view key = trim_white_space(configured); !key.empty()) return std::string(key);
  const auto from_env = env ? env(API_KEY_ENV) : std::nullopt;
  if (from_env && is_valid_utf8(*from_env)) return std::string(trim_white_space(*from_env));
  return {};
}

AssistantWorker::AssistantWorker(std::shared_ptr<SharedAssistant> state, std::shared_ptr<RequestCounter> counter,
                                 WorkerSetup setup)
    : state_(std::move(state)), counter_(std::move(counter)), setup_(std::move(setup)) {
  // The handlers use the clock and the tools without a null test, so both get a default here.
  if (!setup_.clock) setup_.clock = std::make_shared<SystemClock>();
  if (!setup_.tools) setup_.tools = std::make_shared<AbsentTools>();
  http::ClientOptions options;
  options.user_agent = WORKER_USER_AGENT;
  options.connect_timeout = WORKER_CONNECT_TIMEOUT;
  options.read_timeout = WORKER_READ_TIMEOUT;
  options.timeout = setup_.request_deadline;
  options.allow_plain_http = setup_.allow_plain_http;
  // The callback holds `this`. agent_ is declared after counter_ and current_id_, so it is
  // destroyed before the members the callback reads; keep that order.
  options.abandoned = [this] { return stale(); };
  agent_ = setup_.make_agent ? setup_.make_agent(options) : http::make_curl_client(options);
}

AssistantWorker::~AssistantWorker() = default;

// Any difference from the counter makes a request stale: with id 7 and the counter at 8, its calls
// are abandoned. Id 0 is never stale, which covers captures and the time before the first request.
bool AssistantWorker::stale() const {
  const uint64_t id = current_id_.load();
  return id != 0 && counter_->load() != id;
}

void AssistantWorker::handle(AssistantRequest request) {
  purge_tool_cache(cache_, setup_.clock->now());
  // Stored before any handler runs. With the previous request's id still in place, the abandon
  // test would judge the new calls by the old request and could stop them at once.
  current_id_ = std::visit(Overloaded{[](const Ask& a) { return a.request_id; },
                                      [](const Translate& t) { return t.request_id; },
                                      [](const CaptureScreen&) { return uint64_t{0}; }},
                           request);
  try {
    // The handlers take the request by reference, so it is still here for the catch below to read
    // its prompt or text.
    std::visit(
        Overloaded{[&](Ask& ask) { handle_ask(ask); }, [&](const Translate& translate) { handle_translate(translate); },
                   [&](const CaptureScreen&) { handle_capture(); }},
        request);
  } catch (...) {
    // Nothing may escape the thread; the request fails the way its kind fails.
    publish_failure(request);
  }
}

// Runs inside the catch of handle(), so it needs its own try: an exception leaving here would end
// the thread.
void AssistantWorker::publish_failure(const AssistantRequest& request) {
  try {
    const Instant now = setup_.clock->now();
    std::visit(Overloaded{[&](const Ask& ask) {
                            state_->publish_if_current(*counter_, ask.request_id, [&](AssistantState& s) {
                              set_chat_failure(s, ask.prompt, CHAT_CONNECT_FAILED_TEXT, now);
                            });
                          },
                          [&](const Translate& t) {
                            state_->publish_if_current(*counter_, t.request_id,
                                                       [&](AssistantState& s) { set_translate_failure(s, t.text, now); });
                          },
                          [&](const CaptureScreen&) {
                            state_->publish([&](AssistantState& s) { set_capture(s, std::nullopt); });
                          }},
               request);
  } catch (...) {
    // Not even the failure could be published: the page keeps what it shows.
  }
}

void AssistantWorker::handle_ask(Ask& ask) {
  AssistantTools& tools = *setup_.tools;
  const Clock& clock = *setup_.clock;
  MemoryFile& memory = state_->memory();
  std::optional<MemoryFile::Save> save;

  // 1. Quick answers end the request, current or not.
  if (ask.public_apis && !ask.screenshot) {
    // An empty result is no failure; the question goes on to the routes below.
    if (auto quick = tools.quick_answer(*agent_, ask.prompt, cache_)) {
      const Instant now = clock.now();
      state_->publish_if_current(*counter_, ask.request_id, [&](AssistantState& s) {
        // A math answer may have taken the page's question meanwhile; the answer goes under its own.
        s.question = ask.prompt;
        s.busy = false;
        s.mood = AssistantMood::Calm;
        s.answer = quick->text;
        s.answered_at = now;
        s.title = quick->title;
        s.note = quick->note;
        // The data to save is taken from the state inside the callback, but written after the
        // publication returns, so no file is written within it. `save` stays empty when the
        // request is stale or remember_turn returns false.
        if (remember_turn(s, ask.prompt, quick->text)) save = memory.take(s);
      });
      if (save) memory.write(*save);
      return;
    }
  }

  // 2. and 3. The route: the screen, the news, or a web search.
  const bool news_intent = tools.is_news_intent(ask.prompt, ask.history);
  const std::string query = tools.search_query(ask.prompt, ask.history);
  std::optional<std::string> external;
  bool price = false;
  bool news_route = false;
  if (ask.screenshot) {
    // The screen is the data: no tool runs.
  } else if (news_intent) {
    // Set even when the fetch brings nothing; the title and the chat input combine it with whether
    // data arrived.
    news_route = true;
    external = tools.fetch_news(*agent_, cache_, query, ask.web_search, [this] { return stale(); });
  } else {
    const bool price_question = is_price_question(ask.prompt);
    // The table is lower case, so the prompt is lowered first. "Skor tadi malam?" becomes "skor
    // tadi malam?", holds "skor", and is searched even with web_search off.
    if (ask.web_search || price_question || contains_any(to_lower_full(ask.prompt), FRESHNESS_WORDS)) {
      // Only this branch can set it, so a question on the screen or news route gets no price note.
      price = price_question;
      external = tools.web_search(*agent_, query);
    }
  }
  const bool screenshot = ask.screenshot.has_value();
  // Used twice, before the chat request and with the answer, so the title keeps to the same route.
  // A screenshot wins over the rest.
  auto route_title = [&](bool with_data) {
    if (screenshot) return TITLE_SCREEN;
    if (with_data) return news_route ? TITLE_NEWS : TITLE_WEB;
    return TITLE_DEFAULT;
  };

  // 4. A request that went stale while its tools ran costs no chat request.
  const bool has_external = external.has_value();
  if (!state_->publish_if_current(*counter_, ask.request_id, [&](AssistantState& s) {
        // Read back when the answer is published, to choose the final title.
        s.used_external_data = has_external;
        s.title = route_title(has_external);
      })) {
    return;
  }

  // 5. and 6. The key, read now, and the chat request.
  const std::string key = resolve_api_key(ask.api_key, setup_.env);
  // The two news flags exclude each other: external_is_news needs data, news_without_data needs
  // its absence.
  const ChatInput input{.prompt = ask.prompt,
                        .screenshot = ask.screenshot,
                        .external_data = external,
                        .history = ask.history,
                        .summary = ask.summary,
                        .user_facts = ask.user_facts,
                        .project_notes = ask.project_notes,
                        .external_is_news = has_external && news_route,
                        .news_without_data = news_intent && !has_external};
  ChatOutcome outcome = request_chat_completion(*agent_, setup_.chat_root, key, input, clock.local_now());

  // 7. The answer, while the request is still current.
  const Instant now = clock.now();
  state_->publish_if_current(*counter_, ask.request_id, [&](AssistantState& s) {
    // The failure text takes the place of the answer. Returning here skips remember_turn, so a
    // failed turn is neither remembered nor saved.
    if (const auto* failure = std::get_if<std::string>(&outcome)) {
      set_chat_failure(s, ask.prompt, *failure, now);
      return;
    }
    const ChatReply& reply = std::get<ChatReply>(outcome);
    s.question = ask.prompt;
    s.busy = false;
    // The answer is lowered to match the table: "Server Error 500" holds "error" and turns the
    // mood to Alert.
    s.mood = contains_any(to_lower_full(reply.answer), ALERT_WORDS) ? AssistantMood::Alert : AssistantMood::Calm;
    s.answer = reply.answer;
    s.answered_at = now;
    s.note = price ? std::string(PRICE_NOTE) : std::string();
    s.title = route_title(s.used_external_data);
    if (remember_turn(s, ask.prompt, reply.answer)) save = memory.take(s);
  });
  if (save) memory.write(*save);
}

void AssistantWorker::handle_translate(const Translate& request) {
  // A request that is already stale still gets here; its agent calls are subject to the abandon
  // test, and its result is dropped at the publication.
  auto translation = setup_.tools->translate(*agent_, request.text, request.target);
  const Instant now = setup_.clock->now();
  state_->publish_if_current(*counter_, request.request_id, [&](AssistantState& s) {
    if (!translation) {
      set_translate_failure(s, request.text, now);
      return;
    }
    s.question = request.text;
    s.busy = false;
    s.answered_at = now;
    s.note.clear();
    s.answer = translation->text;
    s.mood = AssistantMood::Calm;
    s.title = "Google Translate \u00B7 " + ascii_upper(translation->source) + " \u2192 " + ascii_upper(request.target);
  });
}

// An exception from capture_screen ends in publish_failure, which publishes the same state as an
// empty capture.
void AssistantWorker::handle_capture() {
  auto capture = setup_.tools->capture_screen();
  state_->publish([&](AssistantState& s) { set_capture(s, std::move(capture)); });
}

// Owns the receiver, so returning disconnects the senders. recv() gives nullopt only once the
// queue is drained, so requests sent before the last sender went are still handled.
void run_assistant_worker(Receiver<AssistantRequest> receiver, std::shared_ptr<SharedAssistant> state,
                          std::shared_ptr<RequestCounter> counter, WorkerSetup setup) {
  AssistantWorker worker(std::move(state), std::move(counter), std::move(setup));
  while (auto request = receiver.recv()) worker.handle(std::move(*request));
}

}  // namespace qn::assistant
