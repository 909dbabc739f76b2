#pragma once
// The chat page's side of the assistant for tests: a core on a fresh state (memory file in a folder
// of the test's own), the receiving end of its channel, and the configuration a submit reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/config.h"
#include "assistant/chat.h"
#include "support/temp_dir.h"

namespace qn::assistant::testing {

class ChatFixture : public ::testing::Test {
 protected:
  ChatFixture() {
    auto [tx, rx] = unbounded_channel<AssistantRequest>();
    receiver_.emplace(std::move(rx));
    core_ = AssistantCore{std::move(tx), std::make_shared<SharedAssistant>(initial_assistant_state({}), path()),
                          std::make_shared<RequestCounter>(1)};
  }
  std::filesystem::path path() const { return dir_.path() / "parley_history.json"; }
  // The next request sent, if any.
  std::optional<AssistantRequest> take() {
    auto r = receiver_->try_recv();
    if (!r) return std::nullopt;
    return std::move(*r);
  }
  AssistantView view() const { return chat_snapshot(*core_.state); }
  AssistantState state() const {
    return core_.state->read([](const AssistantState& s) { return s; });
  }
  uint64_t counter() const { return core_.request_counter->load(); }
  QuickActionResult submit_input(std::string input, bool translate = false, uint64_t target = 1, bool web = false) {
    return chat_quick_action(core_, QuickAction{std::move(input), translate, target, web}, config_);
  }
  void set_capture(std::string capture) {
    core_.state->publish([&](AssistantState& s) { s.pending_capture = std::move(capture); });
  }

  test::TempDir dir_;
  std::optional<Receiver<AssistantRequest>> receiver_;
  AssistantCore core_;
  app::AppConfig config_;
};

}  // namespace qn::assistant::testing
