#pragma once
// The chat page's operations, run on the overlay thread: snapshots for painting, the capture
// button, a new conversation and the submit of the input, which answers arithmetic at once and
// sends everything else to the worker. None waits for the worker; every outcome shows up in the
// shared AssistantState.
//
// start_assistant is the set-up: it reads the memory file once, builds the state, the counter and
// the channel, and starts the thread "quartzNook orvex-ai", which ends when the handle is dropped.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/config.h"
#include "assistant/assistant.h"
#include "assistant/assistant_state.h"
#include "assistant/memory.h"
#include "assistant/worker.h"
#include "base/channel.h"
#include "platform/screen_capture.h"

namespace qn::assistant {

// The overlay's hold on the assistant: the sending end of the request channel, the state and the
// counter.
struct AssistantCore {
  Sender<AssistantRequest> sender;
  std::shared_ptr<SharedAssistant> state;
  std::shared_ptr<RequestCounter> request_counter;
};

// The state at start-up, from the memory file's record.
AssistantState initial_assistant_state(const PersistedChat& memory);

// Drops the waiting capture.
void chat_set_ready(SharedAssistant& state);
// Announces a capture and asks the worker for it; busy, mood and the counter stay.
void chat_capture_screen(const AssistantCore& core);
// Makes every running request stale, clears the conversation (facts and notes stay) and saves the
// memory file while it holds the lock.
void chat_new_session(SharedAssistant& state, RequestCounter& counter);
AssistantView chat_snapshot(const SharedAssistant& state);
// Sends a question unless one is running; the waiting capture goes with it.
void chat_send(const AssistantCore& core, std::string prompt, std::string api_key, bool web_search, bool public_apis,
               std::string style);
// The submit: a translation in translate mode, an instant math answer, else a question. The page
// empties its input when the result says so.
QuickActionResult chat_quick_action(const AssistantCore& core, const QuickAction& action, const app::AppConfig& config);

// The chat operations behind the overlay's contract.
class ChatAssistant final : public AssistantHandle {
 public:
  explicit ChatAssistant(AssistantCore core) : core_(std::move(core)) {}
  AssistantView chat_snapshot() const override;
  uint64_t chat_generation() const override;
  void chat_set_ready() override;
  void chat_capture_screen() override;
  QuickActionResult chat_quick_action(const QuickAction& action, const app::AppConfig& config) override;
  void chat_new_session() override;

  const AssistantCore& core() const { return core_; }

 private:
  AssistantCore core_;
};

struct AssistantSetup {
  std::optional<std::filesystem::path> memory_path;  // none: no memory is read or saved
  WorkerSetup worker;
};

// The program's assistant: the memory file beside the configuration, the chat service's root from
// the service table (QUARTZNOOK_CHAT_URL; there is no built-in one), the key's fallback variable
// and the service overrides read through `env`, libcurl for the agents, the tools on the public
// services of the table and on `screen` (none: captures fail). Plain http is allowed only when one
// of the assistant's services was pointed at an http:// address.
AssistantSetup assistant_setup(std::shared_ptr<const Clock> clock, const platform::KnownFolders& folders,
                               platform::EnvLookup env, std::shared_ptr<platform::ScreenCapture> screen = nullptr);

// Reads the memory file, builds the state and starts the worker thread "quartzNook orvex-ai" behind a
// ChatAssistant. A thread that cannot be started gives AbsentAssistant.
std::unique_ptr<AssistantHandle> start_assistant(AssistantSetup setup);

}  // namespace qn::assistant
