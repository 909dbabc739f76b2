#pragma once
// The assistant as the overlay's chat page uses it: a snapshot of what to show and the chat
// operations behind the page's keys and buttons. Nothing here knows the overlay: a submit gets
// the input and the page's toggles as a value and says what the page should do with its input.
// AbsentAssistant stands for no assistant worker; ChatAssistant (assistant/chat.h) is the real one.
// The page's math preview and its copy button use `evaluate` (assistant/math.h).
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::assistant {

enum class AssistantMood : uint8_t { Calm = 0, Alert = 1, Waiting = 2 };

struct AssistantView {
  std::string question, answer, title, note;
  std::optional<Instant> answered_at;
  uint64_t generation = 0;
  bool busy = false;
  bool has_capture = false;
  bool used_external_data = false;
  AssistantMood mood = AssistantMood::Calm;
};

// What the chat page submits: its input and its toggles.
struct QuickAction {
  std::string input;              // the chat input as typed
  bool translate_mode = false;
  uint64_t translate_target = 1;  // index into the translation targets
  bool web_search = false;
};

// What the page does with its input after a submit.
struct QuickActionResult {
  bool clear_input = false;
};

class AssistantHandle {
 public:
  virtual ~AssistantHandle() = default;
  virtual AssistantView chat_snapshot() const = 0;
  // The snapshot's generation alone, for a frame's key, which asks every frame: nothing is copied.
  virtual uint64_t chat_generation() const { return chat_snapshot().generation; }
  virtual void chat_set_ready() = 0;
  virtual void chat_capture_screen() = 0;
  // Submits the input: a translation in translate mode, an instant math answer, else a question.
  virtual QuickActionResult chat_quick_action(const QuickAction& action, const app::AppConfig& config) = 0;
  virtual void chat_new_session() = 0;
};

// Nothing there: before the overlay starts the assistant, when it is not started, and after quit.
class AbsentAssistant final : public AssistantHandle {
 public:
  AssistantView chat_snapshot() const override;
  void chat_set_ready() override {}
  void chat_capture_screen() override {}
  QuickActionResult chat_quick_action(const QuickAction&, const app::AppConfig&) override { return {}; }
  void chat_new_session() override {}
};

}  // namespace qn::assistant
