#pragma once
// Text on the desktop's clipboard: ours to put there (the chat page's copy, a shelf text, the
// settings window's copy buttons) and another program's to read (the chat page's paste).
//
// Every operation may be called from any thread, and none waits for another program: putting text
// there is answered by the display alone, and a read is only asked for here, its answer taken
// later, so the overlay's tick never waits for the program that holds the clipboard.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts the text on the clipboard; true when the clipboard holds it now. An empty text is a text
  // too. The text may go away with the program, or when another program puts its own there.
  [[nodiscard]] virtual bool set_text(std::string_view utf8) = 0;
  // Asks for the clipboard's text without waiting for it; a request made while another is still
  // open joins it (one answer for both).
  virtual void request_text() = 0;
  // The answer to the open request once it has come, leaving none; nullopt until then (and when
  // nothing was asked).
  virtual std::optional<ClipboardAnswer> take_answer() = 0;
};

// The desktop's clipboard. Always an object: when the clipboard cannot be reached, every set_text
// fails and every read is answered Unavailable.
[[nodiscard]] std::shared_ptr<Clipboard> make_clipboard();

}  // namespace qn::platform
