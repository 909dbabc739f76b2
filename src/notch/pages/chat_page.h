#pragma once
// The assistant's page (Parley): a header with the robot avatar, the input line and the send
// button; a body with the translate chips, the math preview, the question bubble and the typing
// dots or the answer (typed out word by word, scrolled by the wheel) or the intro text; a toolbar
// with the capture, translate and web-search buttons, the status line, Copy and New.
//
// The painter works from one snapshot of the assistant, a const NotchState and the page's own
// state (ChatPageState, held by the ChatPage object), and it is what measures the page: the hit
// rectangles of its controls, the answer's scroll range and the extra height a long answer asks of
// the notch are written only while the page has settled (|dx| < 40), so a page in mid-slide offers
// nothing to press and moves nothing.
#include <optional>
#include <string>
#include <string_view>

#include <chrono>
#include <memory>
#include <vector>

#include "assistant/assistant.h"
#include "base/clock.h"
#include "notch/input.h"
#include "notch/page.h"
#include "notch/pages/typewriter.h"
#include "notch/paint.h"
#include "platform/clipboard.h"

namespace qn::notch {

// The input line shows at most this many characters: the last ones typed.
inline constexpr size_t CHAT_INPUT_SHOWN = 38;
// One more word of a new answer appears every this many milliseconds.
inline constexpr int64_t TYPEWRITER_MS_PER_WORD = 48;
// "Copied" shows this long after a copy.
inline constexpr std::chrono::milliseconds COPIED_SHOWN{1400};
// The extra height a long answer asks, at most.
inline constexpr float CHAT_EXTRA_HEIGHT_MAX = 68;

// A wrapped text kept from one frame to the next with what it was laid out for.
struct KeptLayout {
  std::string text;
  const void* format = nullptr;
  float width = 0, height = 0;
  std::shared_ptr<const LaidText> laid;
};

// A paste asked of the clipboard and not answered yet, with the keyboard input that came after it:
// that waits, in arrival order, and follows the pasted text once it is in (or given up on).
struct PendingPaste {
  platform::ClipboardRead read = 0;
  Instant asked_at{};
  std::vector<KeyboardInput> after;
};

// The page's controls as its last settled paint drew them, in window pixels.
struct ChatPageHits {
  Rect input_box, screen, translate_toggle, web_toggle, submit, copy, new_chat;
  Rect scroll_area;  // where the wheel scrolls the answer
};

struct ChatChipHit {
  Rect rect;
  uint64_t index = 0;  // translate language
};

struct ChatPageState {
  ChatPageHits hits;
  std::string chat_input;  // at most 280 characters
  std::optional<PendingPaste> paste;
  // The answer laid out whole once per text and width, and, while it types itself out, the few
  // lines from the one before the last word on (the rest is drawn from the whole layout).
  KeptLayout shown_answer_layout, whole_answer_layout;
  Typewriter typewriter;              // where the answer of typewriter_generation has reached
  uint64_t typewriter_generation = 0;
  std::vector<ChatChipHit> chat_chip_hits;
  std::optional<Instant> copied_at;   // the answer was copied to the clipboard
  uint64_t translate_target = 1;
  uint64_t chat_seen_generation = 0;  // the assistant generation last drawn; a change scrolls back
  float chat_scroll = 0;
  float chat_scroll_max = 0;
  float extra_height = 0;     // what the page asks of the notch (ChatPage::extra_height)
  bool chat_focused = false;  // the window is activatable and has the keyboard
  bool translate_mode = false;
  bool web_search = false;  // seeded with the configured orvex_ai_web_search
};

// The chat answer scrolls this many pixels per notch of the wheel (120 units; a finer wheel's
// smaller steps scroll in proportion), so a long answer is read a part at a time.
inline constexpr float CHAT_SCROLL_PER_NOTCH = 26;
inline constexpr float WHEEL_UNITS_PER_NOTCH = 120;
// The chat input holds at most this many characters (Unicode scalar values).
inline constexpr size_t CHAT_INPUT_MAX = 280;
// A paste takes at most this many UTF-16 units of the clipboard's text.
inline constexpr size_t PASTE_MAX_UNITS = 4096;
// The keyboard input after a paste waits at most this long (on the overlay's clock) for the
// clipboard's answer; then the paste is given up and the input follows without it.
inline constexpr std::chrono::milliseconds PASTE_WAIT{500};

// The page's measures from its rectangle and the slide offset.
struct ChatLayout {
  float x0, x1, top, bottom;  // the page box, shifted
  float yc;                   // the header's centre line
  float bx, br, bw, bb;       // body left, right, width; toolbar top
  float input_end;            // right end of the input line
  bool settled;
};
ChatLayout chat_layout(Rect page, float dx);

// The answer is laid out in a box this tall (what does not fit ends with the ellipsis).
inline constexpr float CHAT_ANSWER_BOX = 900;
// Behind the last word shown while more are to come.
inline constexpr std::string_view TYPEWRITER_MARK = " \u258d";

// The words shown `now` of an answer that arrived at `answered_at`: elapsed / 48 ms + 1.
int64_t typewriter_words(Instant answered_at, Instant now);
// The answer as the typewriter shows it `now`: the first n words and " ▍" while words are still to
// come; the whole answer without an arrival time.
std::string typewriter_text(std::string_view answer, std::optional<Instant> answered_at, Instant now);

// An answer text laid out as the page lays it out (wrapped, the ellipsis where the box ends), kept
// in `kept` while the text and the box stay the same.
[[nodiscard]] std::expected<std::shared_ptr<const LaidText>, gfx::Error> kept_answer_layout(
    TextContext& text, KeptLayout& kept, std::string_view answer, float width, float height = CHAT_ANSWER_BOX);

// What the page draws of an answer typed out to `reach`, in `width`: the whole answer's lines
// before the line ahead of the last word shown, then the typed text from there on laid out in the
// rest of the box. Drawn as one text, the pieces give the pixels of the typed text laid out whole,
// and `height` is its height, while the cost of a frame no longer follows the answer's length.
struct AnswerPieces {
  std::vector<gfx::TextPiece> pieces;
  float height = 0;
  std::shared_ptr<const LaidText> whole, tail;  // what the pieces point into
};
// How much of the last line's paragraph a typed text takes along once the whole answer overflows.
inline constexpr size_t TAIL_LIMIT = 4096;
[[nodiscard]] std::expected<AnswerPieces, gfx::Error> answer_pieces(TextContext& text, ChatPageState& chat,
                                                                    std::string_view answer,
                                                                    const TypewriterReach& reach, float width);

// The extra height an answer of height h asks: h − 54 beyond 62 px, at most 68.
float chat_extra_height(float answer_height);

// Paints the page in the box args.g shifted by dx and faded by alpha, timed by the frame's
// monotonic now; it writes only `chat` and the text cache. Fails on the first brush, gradient, text
// format or layout that cannot be made; what it stored before stays.
[[nodiscard]] gfx::Status draw_chat_page(const NotchState& state, ChatPageState& chat, TextContext& text,
                                         gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha);

// The chat input takes the keyboard: the window becomes activatable and takes the focus (once).
void focus_chat(NotchState& state, ChatPageState& chat);
// The keyboard goes back: the window is not activatable any more.
void end_chat_focus(NotchState& state, ChatPageState& chat);
// Submits the chat input (the submit button and Return); the input is emptied when the assistant
// says so.
void submit_chat(NotchState& state, ChatPageState& chat, const app::AppConfig& config);
// The answer text of the assistant's snapshot.
std::string chat_status_brief(const assistant::AssistantHandle& assistant);
// Puts text on the clipboard and says nothing about how that went: the page's own feedback (the
// "copied" mark) shows either way.
void copy_to_clipboard(platform::Clipboard& clipboard, std::string_view text);

// --- The chat input's text rules.

// The clipboard's text as a paste takes it: up to its first zero unit and at most PASTE_MAX_UNITS
// UTF-16 units, a surrogate left unpaired by that becoming U+FFFD.
std::string paste_text(std::string_view clipboard_text);
// Appends a paste to the chat input: CR and LF become spaces, other control characters (below 32,
// 127 to 159) are skipped, and appending stops once the input holds CHAT_INPUT_MAX characters.
void append_paste(std::string& chat_input, std::string_view text);
// Removes the last character (one whole UTF-8 sequence) of the chat input.
void remove_last_character(std::string& chat_input);

class ChatPage : public Page {
 public:
  // A paint while the page is not the current page of the open panel gives its extra height back.
  gfx::Status paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args, float dx,
                    float alpha) override;
  // In order: capture, translate, web search (not in translate mode), send, Copy, New, the language
  // chips (translate mode), the input line. Anything else starts a swipe.
  bool press(NotchState& state, const PagePress& press) override;
  // The wheel scrolls an answer that can still move that way under the pointer.
  bool wheel(NotchState& state, const app::WheelSums& wheel) override;
  // Keys and typed characters are applied in the order they arrived, each key with the Control it
  // was pressed with. A Control+V asks the clipboard for its text; everything typed after it waits
  // until the text is in (or PASTE_WAIT has passed, or the chat lost the keyboard, when the paste is
  // given up) and then follows it, so the text lands where it was pasted. Each paste is its own
  // read. Off the current page the focus ends; without the focus the input goes nowhere.
  void keyboard(NotchState& state, PageKeys& keys) override;
  bool holds_keyboard(const NotchState& state) const override;
  void release_keyboard(NotchState& state) override;
  // A closed panel gives the keyboard back.
  void closed(NotchState& state) override { release_keyboard(state); }
  // The page has its own toolbar where the dots would be.
  bool shows_page_dots() const override { return false; }
  // A long answer makes the notch taller.
  float extra_height() const override { return state_.extra_height; }
  // The glow rises and the avatar breathes.
  bool lively() const override { return true; }
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
  // The web search starts as configured.
  void set_up(const app::AppConfig& config) override;
  // What was typed is forgotten.
  void tear_down() override { state_.chat_input.clear(); }
  ChatPageState& state() { return state_; }
  const ChatPageState& state() const { return state_; }

 private:
  ChatPageState state_;
};

// The chat page of the state's table, which holds one, and its state.
ChatPage& chat_page(NotchState& state);
ChatPageState& chat_state(NotchState& state);

}  // namespace qn::notch
