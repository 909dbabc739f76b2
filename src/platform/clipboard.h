#pragma once
// Text on the desktop's clipboard: ours to put there (the chat page's copy, a shelf text, the
// settings window's copy buttons) and another program's to read (the chat page's paste).
//
// Every operation may be called from any thread, and none waits for another program: putting text
// there is answered by the display alone, and a read is only asked for here, its answer taken
// later, so the overlay's tick never waits for the program that holds the clipboard.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qn::platform {

// A read brings back at most this many bytes of text; the rest of a longer text is not fetched.
inline constexpr size_t CLIPBOARD_READ_LIMIT = 64 * 1024;

enum class ClipboardFailure : uint8_t {
  NoText,       // nobody holds the clipboard, or what it holds is not text
  TimedOut,     // the holder did not answer in time
  Unavailable,  // no clipboard to talk to (no display)
};

// What a read came to: the text (UTF-8, malformed bytes repaired) or why there is none.
using ClipboardAnswer = std::expected<std::string, ClipboardFailure>;

// A read as request_text numbers them: each one later than the ones before it.
using ClipboardRead = uint64_t;

// What became of our text at the end (Clipboard::keep_after_exit).
enum class ClipboardHandOver : uint8_t {
  NothingHeld,  // we hold no text on the clipboard: nothing to keep
  NoManager,    // the desktop runs no clipboard manager: the text goes with the program
  Saved,        // the manager has a copy and keeps it on the clipboard
  Refused,      // the manager said it could not take a copy
  TimedOut,     // the manager did not finish within CLIPBOARD_MANAGER_WAIT
};

// How long the end of the program waits at most for the clipboard manager to take its copy.
inline constexpr std::chrono::milliseconds CLIPBOARD_MANAGER_WAIT{2000};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts the text on the clipboard; true when the clipboard holds it now. An empty text is a text
  // too. The text goes away with the program, or when another program puts its own there, unless
  // keep_after_exit hands it to the desktop's clipboard manager first.
  [[nodiscard]] virtual bool set_text(std::string_view utf8) = 0;
  // Asks for the clipboard's text without waiting for it. Each request is a read of its own, with
  // its own answer: one asked while an earlier read is still running begins once that one is over
  // and reads what the clipboard holds then.
  virtual ClipboardRead request_text() = 0;
  // The answer to the read `id` once it has come, leaving none; nullopt until then. Answers to
  // earlier reads that were never taken are dropped by this.
  virtual std::optional<ClipboardAnswer> take_answer(ClipboardRead id) = 0;
  // Called once as the program ends: while the clipboard holds our text, asks the desktop's
  // clipboard manager to take a copy and serves its reads until it says it has one, or
  // CLIPBOARD_MANAGER_WAIT has passed. Without a manager, or with nothing of ours there, it
  // returns at once.
  virtual ClipboardHandOver keep_after_exit() = 0;
};

// Answers kept in the order their reads were asked, until taken: for implementations.
using ClipboardAnswers = std::deque<std::pair<ClipboardRead, ClipboardAnswer>>;
// Takes the answer of `id` out of `answers` once it is there; earlier answers never taken go.
inline std::optional<ClipboardAnswer> take_read_answer(ClipboardAnswers& answers, ClipboardRead id) {
  while (!answers.empty() && answers.front().first < id) answers.pop_front();
  if (answers.empty() || answers.front().first != id) return std::nullopt;
  ClipboardAnswer answer = std::move(answers.front().second);
  answers.pop_front();
  return answer;
}

// The desktop's clipboard. Always an object: when the clipboard cannot be reached, every set_text
// fails and every read is answered Unavailable.
[[nodiscard]] std::shared_ptr<Clipboard> make_clipboard();

}  // namespace qn::platform
