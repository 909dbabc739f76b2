#pragma once
// An assistant for the notch's tests: it answers with the view the test sets and records the quick
// actions it is asked for.
#include <vector>

#include "app/config.h"
#include "assistant/assistant.h"

namespace qn::notch::testing {

class ScriptedAssistant final : public assistant::AssistantHandle {
 public:
  assistant::AssistantView view;
  std::vector<assistant::QuickAction> actions;
  bool clear_input = true;
  assistant::AssistantView chat_snapshot() const override { return view; }
  void chat_set_ready() override {}
  void chat_capture_screen() override {}
  assistant::QuickActionResult chat_quick_action(const assistant::QuickAction& action, const app::AppConfig&) override {
    actions.push_back(action);
    return {clear_input};
  }
  void chat_new_session() override {}
};

}  // namespace qn::notch::testing
