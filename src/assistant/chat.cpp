/*
 * Runs the chat page's operations on the shared state and passes slow work to the worker over a
 * channel. A submit is trimmed, then handled as a translation, a local math answer or a question.
 * The last two steps of a sent request are always the same: fields, counter and message are
 * prepared under the state's lock, and the message is sent once the lock is released. The set-up
 * at the end fills the worker's dependencies, restores the saved conversation and starts the
 * thread that shares the state and counter with the page.
 */
#include "assistant/chat.h"

#include <utility>

#include "assistant/math.h"
#include "assistant/tools_services.h"
#include "base/unicode.h"
#include "base/worker_thread.h"

namespace qn::assistant {
namespace {

// A question or a translation is on its way: the page shows it and waits.
void mark_waiting(AssistantState& s, std::string_view question, std::string_view title) {
  // Callers run this inside publish_when after testing busy, so the page never sees a half-changed
  // state. The old answer and its time go together, since an answered_at left behind would belong
  // to no answer.
  s.busy = true;
  s.mood = AssistantMood::Waiting;
  s.question = question;
  s.answer.clear();
  s.note.clear();
  s.answered_at.reset();
  s.title = title;
}

}  // namespace

// Fields not set here keep their defaults: a restored answer has no answered_at, nothing is busy
// and the generation is 1.
AssistantState initial_assistant_state(const PersistedChat& memory) {
  AssistantState s;
  s.question = memory.last_prompt;
  s.answer = memory.last_answer;
  s.title = TITLE_DEFAULT;
  s.history = memory.history;
  s.summary = memory.summary;
  s.user_facts = memory.user_facts;
  s.project_notes = memory.project_notes;
  return s;
}

void chat_set_ready(SharedAssistant& state) {
  state.publish([](AssistantState& s) {
    s.pending_capture.reset();
    s.title = TITLE_READY;
  });
}

void chat_capture_screen(const AssistantCore& core) {
  // Published before the request is sent, so this title cannot overwrite one the worker publishes
  // in response.
  core.state->publish([](AssistantState& s) { s.title = TITLE_CAPTURING; });
  (void)core.sender.send(CaptureScreen{});
}

void chat_new_session(SharedAssistant& state, RequestCounter& counter) {
  // Before the lock, so an answer arriving meanwhile is already stale.
  counter.fetch_add(1);
  // Filled inside the lambda, which publish runs unconditionally, so the dereference below always
  // finds a value.
  std::optional<MemoryFile::Save> save;
  state.publish([&](AssistantState& s) {
    s.question.clear();
    s.answer.clear();
    s.note.clear();
    s.summary.clear();
    s.history.clear();
    s.answered_at.reset();
    s.busy = false;
    s.mood = AssistantMood::Calm;
    s.pending_capture.reset();
    s.used_external_data = false;
    s.title = TITLE_DEFAULT;
    // Taken after the clears, so the record holds the emptied conversation together with the user
    // facts and project notes, which stay.
    save = state.memory().take(s);
  });
  // Outside publish, because a disk write under the state's lock would hold up every snapshot.
  state.memory().write(*save);
}

AssistantView chat_snapshot(const SharedAssistant& state) {
  return state.read([](const AssistantState& s) {
    // Initialised by position: the order must follow the member order of AssistantView, where
    // neighbouring strings or flags could be swapped without a type error.
    return AssistantView{s.question,           s.answer,     s.title, s.note,
                         s.answered_at,        s.generation, s.busy,  s.pending_capture.has_value(),
                         s.used_external_data, s.mood};
  });
}

void chat_send(const AssistantCore& core, std::string prompt, std::string api_key, bool web_search, bool public_apis,
               std::string style) {
  // Stays empty when a request is already running, which is how the code after the lock knows
  // there is nothing to send.
  std::optional<Ask> ask;
  core.state->publish_when([&](AssistantState& s) {
    if (s.busy) return false;
    // Copies the prompt into the state, so it has to come before the move into the request below.
    mark_waiting(s, prompt, TITLE_DEFAULT);
    // The id is the raised counter value: with the counter at 1, fetch_add returns 1, the counter
    // becomes 2 and the request carries 2. The capture is moved out of the state, so it
    // accompanies one question only, while history, summary, facts and notes are copied and stay.
    ask = Ask{.prompt = std::move(prompt),
              .api_key = std::move(api_key),
              .style = std::move(style),
              .history = s.history,
              .summary = s.summary,
              .user_facts = s.user_facts,
              .screenshot = std::exchange(s.pending_capture, std::nullopt),
              .project_notes = s.project_notes,
              .request_id = core.request_counter->fetch_add(1) + 1,
              .web_search = web_search,
              .public_apis = public_apis};
    return true;
  });
  // A refused send (worker gone) leaves the state busy until a new conversation.
  if (ask) (void)core.sender.send(std::move(*ask));
}

QuickActionResult chat_quick_action(const AssistantCore& core, const QuickAction& action,
                                    const app::AppConfig& config) {
  const std::string_view text = trim_white_space(action.input);
  if (text.empty()) {
    // Blank input in translate mode does nothing, even with a capture waiting.
    if (action.translate_mode) return {};
    // An empty submit with a capture waiting asks about the screen.
    if (chat_snapshot(*core.state).has_capture) {
      // Web search and public services are off for this fixed prompt, whatever the page's toggle
      // or the configuration says.
      chat_send(core, std::string(SCREEN_COMMENT_PROMPT), config.sumopod_api_key, false, false, config.parley_style);
    }
    return {};
  }

  if (action.translate_mode) {
    std::optional<Translate> request;
    core.state->publish_when([&](AssistantState& s) {
      if (s.busy) return false;
      mark_waiting(s, text, TITLE_TRANSLATING);
      // An index past the last chip, such as 6 with six targets, translates to "en".
      request = Translate{std::string(text), std::string(translate_code(action.translate_target)),
                          core.request_counter->fetch_add(1) + 1};
      return true;
    });
    if (request) (void)core.sender.send(std::move(*request));
    return {.clear_input = true};
  }

  // Tested after translate mode, so an expression typed there is translated, not calculated.
  if (auto math = evaluate(text)) {
    // Answered here; a running request is not cancelled and its answer replaces this one.
    core.state->publish([&](AssistantState& s) {
      s.question = math->input;
      s.answer = "= " + math->text;
      s.answered_at.reset();
      s.mood = AssistantMood::Calm;
      s.busy = false;
      s.note.clear();
      s.title = TITLE_MATH;
    });
    return {.clear_input = true};
  }

  // The public-API switch of the configuration decides whether typed questions may get quick answers.
  chat_send(core, std::string(text), config.sumopod_api_key, action.web_search, config.parley_public_apis,
            config.parley_style);
  return {.clear_input = true};
}

AssistantView ChatAssistant::chat_snapshot() const { return assistant::chat_snapshot(*core_.state); }
uint64_t ChatAssistant::chat_generation() const {
  // Copies one number under the lock; the base class version would copy the whole view for it.
  return core_.state->read([](const AssistantState& s) { return s.generation; });
}
void ChatAssistant::chat_set_ready() { assistant::chat_set_ready(*core_.state); }
void ChatAssistant::chat_capture_screen() { assistant::chat_capture_screen(core_); }
QuickActionResult ChatAssistant::chat_quick_action(const QuickAction& action, const app::AppConfig& config) {
  return assistant::chat_quick_action(core_, action, config);
}
void ChatAssistant::chat_new_session() { assistant::chat_new_session(*core_.state, *core_.request_counter); }

AssistantSetup assistant_setup(std::shared_ptr<const Clock> clock, const platform::KnownFolders& folders,
                               platform::EnvLookup env, std::shared_ptr<platform::ScreenCapture> screen) {
  AssistantSetup setup;
  setup.memory_path = chat_history_path(folders);
  setup.worker.chat_root = app::service_root(app::Service::ChatCompletions, env);
  // The clock is copied here because the worker takes the original by move further down.
  ToolsSetup tools{tool_roots(env), clock, std::move(screen), {}};
  // Reads tools.roots, so it must run before tools is moved into ServiceTools. One plain-http
  // root, of the chat service or of the tools, is enough to set the flag.
  setup.worker.allow_plain_http = setup.worker.chat_root.plain_http || tools.roots.plain_http;
  setup.worker.tools = std::make_shared<ServiceTools>(std::move(tools));
  setup.worker.clock = std::move(clock);
  setup.worker.make_agent = [](http::ClientOptions options) { return http::make_curl_client(std::move(options)); };
  setup.worker.env = std::move(env);
  return setup;
}

std::unique_ptr<AssistantHandle> start_assistant(AssistantSetup setup) {
  // The only read of the memory file while the program runs.
  const PersistedChat memory = load_chat_memory(setup.memory_path);
  // The memory path is copied, since the rest of the setup is still needed for the worker.
  auto state = std::make_shared<SharedAssistant>(initial_assistant_state(memory), setup.memory_path);
  auto counter = std::make_shared<RequestCounter>(1);
  auto [sender, receiver] = unbounded_channel<AssistantRequest>();
  // Never joined: the worker may sit in a slow request when the overlay ends, and the overlay never
  // waits for it. It holds its own references to everything it uses.
  auto started = spawn_channel_worker<AssistantRequest>(
      "quartzNook orvex-ai", std::move(receiver),
      [state, counter, worker = std::move(setup.worker)](Receiver<AssistantRequest> requests) mutable {
        // The worker setup is moved out of the capture, which is why the lambda is mutable and
        // good for one run.
        run_assistant_worker(std::move(requests), state, counter, std::move(worker));
      });
  if (!started) return std::make_unique<AbsentAssistant>();
  return std::make_unique<ChatAssistant>(AssistantCore{std::move(sender), std::move(state), std::move(counter)});
}

}  // namespace qn::assistant
