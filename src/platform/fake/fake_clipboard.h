#pragma once
// A clipboard scripted by the test: what it holds, whether putting text there works, when a read
// is answered (at once, or only when the test says so) and what the clipboard manager does with our
// text at the end.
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
  ClipboardHandOver hand_over = ClipboardHandOver::NoManager;  // what keep_after_exit reports

  // What was asked.
  std::vector<std::string> sets;  // every text handed to set_text, in order
  int requests = 0;               // request_text calls
  int keeps = 0;                  // keep_after_exit calls

  bool set_text(std::string_view utf8) override {
    std::lock_guard lock(mutex_);
    sets.emplace_back(utf8);
    if (refuse_set) return false;
    held = std::string(utf8);
    return true;
  }
  ClipboardRead request_text() override {
    std::lock_guard lock(mutex_);
    ++requests;
    open_.push_back(++last_);
    if (answer_at_once) answer_locked();
    return last_;
  }
  std::optional<ClipboardAnswer> take_answer(ClipboardRead id) override {
    std::lock_guard lock(mutex_);
    return take_read_answer(answers_, id);
  }
  ClipboardHandOver keep_after_exit() override {
    std::lock_guard lock(mutex_);
    ++keeps;
    return hand_over;
  }

  // Answers the open reads with what is held now.
  void answer_now() {
    std::lock_guard lock(mutex_);
    answer_locked();
  }
  // Reads asked and not answered yet.
  size_t open_reads() {
    std::lock_guard lock(mutex_);
    return open_.size();
  }

 private:
  void answer_locked() {
    for (const ClipboardRead id : std::exchange(open_, {})) {
      if (held) {
        answers_.emplace_back(id, *held);
      } else {
        answers_.emplace_back(id, std::unexpected(ClipboardFailure::NoText));
      }
    }
  }

  std::mutex mutex_;
  ClipboardRead last_ = 0;
  std::vector<ClipboardRead> open_;
  ClipboardAnswers answers_;
};

}  // namespace qn::platform
