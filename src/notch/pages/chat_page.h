#pragma once
// The assistant's page (Parley): a header with the robot avatar, the input line and the send
// button; a body with the translate chips, the math preview, the question bubble and the typing
// dots or the answer (typed out word by word, scrolled by the wheel) or the intro text; a toolbar
// with the capture, translate and web-search buttons, the status line, Copy and New.
//
// The painter works from one snapshot of the assistant and the chat fields of NotchState, and it
// is what measures the page: the hit rectangles of its controls, the answer's scroll range and the
// extra height a long answer asks of the notch are written only while the page has settled
// (|dx| < 40), so a page in mid-slide offers nothing to press and moves nothing.
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "notch/page.h"
#include "notch/pages/typewriter.h"
#include "notch/paint.h"
#include "notch/state.h"

namespace qn::notch {

// The input line shows at most this many characters: the last ones typed.
inline constexpr size_t CHAT_INPUT_SHOWN = 38;
// One more word of a new answer appears every this many milliseconds.
inline constexpr int64_t TYPEWRITER_MS_PER_WORD = 48;
// "Copied" shows this long after a copy.
inline constexpr std::chrono::milliseconds COPIED_SHOWN{1400};
// The extra height a long answer asks, at most.
inline constexpr float CHAT_EXTRA_HEIGHT_MAX = 68;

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

// Paints the page in `page` shifted by dx and faded by alpha, timed by `now`. Fails on the first
// brush, gradient, text format or layout that cannot be made; what it stored before stays.
[[nodiscard]] gfx::Status draw_chat_page(NotchState& state, gfx::Canvas& canvas, Rect page, float dx, float alpha,
                                         Instant now);

class ChatPage final : public Page {
 public:
  gfx::Status paint(NotchState& state, gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha) override;
  // In order: capture, translate, web search (not in translate mode), send, Copy, New, the language
  // chips (translate mode), the input line. Anything else starts a swipe.
  bool press(NotchState& state, const PagePress& press) override;
  // The glow rises and the avatar breathes.
  bool lively() const override { return true; }
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
};

}  // namespace qn::notch
