#pragma once
// A clipboard scripted by the test: what it holds, whether putting text there works, and when a
// read is answered (at once, or only when the test says so).
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard.h"

namespace qn::platform {

class FakeClipboard final : public Clipboard {
 public:
  // The script.
  std::optional<std::string> held;  // what another program (or a set_text) left there
  bool refuse_set = false;          // set_text fails, as with no display
  bool answer_at_once = true;       // false: reads wait for answer_now()

  // What was asked.
  std::vector<std::string> sets;  // every text handed to set_text, in order
  int requests = 0;               // request_text calls

  bool set_text(std::string_view utf8) override {
    std::lock_guard lock(mutex_);
    sets.emplace_back(utf8);
    if (refuse_set) return false;
    held = std::string(utf8);
    return true;
  }
  void request_text() override {
    std::lock_guard lock(mutex_);
    ++requests;
    open_ = true;
    if (answer_at_once) answer_locked();
  }
  std::optional<ClipboardAnswer> take_answer() override {
    std::lock_guard lock(mutex_);
    return std::exchange(answer_, std::nullopt);
  }

  // Answers the open read with what is held now.
  void answer_now() {
    std::lock_guard lock(mutex_);
    if (open_) answer_locked();
  }

 private:
  void answer_locked() {
    open_ = false;
    if (held) {
      answer_ = *held;
    } else {
      answer_ = std::unexpected(ClipboardFailure::NoText);
    }
  }

  std::mutex mutex_;
  bool open_ = false;
  std::optional<ClipboardAnswer> answer_;
};

}  // namespace qn::platform
