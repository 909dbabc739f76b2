/*
 * Draws the input line, the send button and the assistant's title, question and answer, and turns
 * presses into focusing or submitting the input. The paint reads one snapshot of the assistant
 * plus the chat state, and near rest it stores the rectangles of its two controls in the state's
 * hits. A later press is tested against those stored rectangles, so it depends on an earlier paint
 * having written them.
 */
#include "notch/pages/chat_standin.h"

#include <cmath>
#include <string_view>

#include "base/try.h"
#include "notch/dispatch.h"
#include "notch/paint.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

constexpr std::string_view FAMILY = "Geist";
constexpr Rgb WHITE{1, 1, 1};
constexpr Rgb GREEN{0.12f, 0.85f, 0.55f};
constexpr Rgb RED{0.96f, 0.28f, 0.42f};
constexpr Rgb VIOLET{0.50f, 0.34f, 0.98f};

// Every mood other than Alert and Waiting falls to green, including one added to the enumeration
// later.
Rgb mood_colour(assistant::AssistantMood mood) {
  switch (mood) {
    case assistant::AssistantMood::Alert:
      return RED;
    case assistant::AssistantMood::Waiting:
      return VIOLET;
    default:
      return GREEN;
  }
}

// Empty text returns before a format or brush is made, so a missing title or question costs
// nothing and leaves its place blank. Wrapped text goes through the trimmed layout; a single line
// gets its ellipsis set after the layout is made.
gfx::Status draw_line_of_text(NotchState& s, gfx::Canvas& canvas, std::string_view text, float size, uint32_t weight,
                              gfx::Rect box, Rgb colour, float alpha, bool wrap) {
  if (text.empty()) return {};
  auto format = get_text_format(s.text, FAMILY, size, weight);
  QN_TRY(format);
  const float w = box.right - box.left, h = box.bottom - box.top;
  auto layout =
      wrap ? create_trimmed_layout(s.text, text, **format, w, h) : create_text_layout(s.text, text, **format, w, h);
  QN_TRY(layout);
  if (!wrap) set_ellipsis_trimming(*layout);
  auto brush = solid(canvas, colour, alpha);
  QN_TRY(brush);
  canvas.draw_text(*layout, {box.left, box.top}, *brush);
  return {};
}

}  // namespace

gfx::Status ChatStandInPage::paint(NotchState& s, gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha) {
  const NotchGeometry& g = args.g;
  const float x0 = g.left + dx, x1 = g.right + dx, top = g.top, bottom = g.bottom;
  // One snapshot serves the whole paint, so the title, question, answer and button colour belong
  // to the same moment.
  const assistant::AssistantView view = s.assistant->chat_snapshot();
  const ChatPageState& chat = s.chat;

  const gfx::Rect input{x0 + 16, top + 10, x1 - 58, top + 36};
  const gfx::Rect send{x1 - 50, top + 10, x1 - 16, top + 36};
  auto box = solid(canvas, WHITE, (chat.chat_focused ? 0.18f : 0.11f) * alpha);
  QN_TRY(box);
  canvas.fill_rounded_rect(input, 9, 9, *box);
  QN_TRY(draw_line_of_text(s, canvas, chat.chat_input, 12.8f, 400,
                           {input.left + 10, input.top + 5, input.right - 8, input.bottom}, WHITE, 0.92f * alpha,
                           false));
  auto button = solid(canvas, mood_colour(view.mood), 0.9f * alpha);
  QN_TRY(button);
  canvas.fill_rounded_rect(send, 9, 9, *button);
  auto arrow = solid(canvas, {0, 0, 0}, alpha);
  QN_TRY(arrow);
  const float cx = (send.left + send.right) / 2, cy = (send.top + send.bottom) / 2;
  canvas.draw_line({cx - 6, cy}, {cx + 5, cy}, *arrow, 2);
  canvas.draw_line({cx + 1, cy - 4}, {cx + 5, cy}, *arrow, 2);
  canvas.draw_line({cx + 1, cy + 4}, {cx + 5, cy}, *arrow, 2);

  const float bx = x0 + 16, br = x1 - 16;
  QN_TRY(draw_line_of_text(s, canvas, view.title, 10.2f, 600, {bx, top + 44, br, top + 58}, mood_colour(view.mood),
                           alpha, false));
  QN_TRY(draw_line_of_text(s, canvas, view.question, 11.2f, 500, {bx, top + 60, br, top + 75}, WHITE, 0.6f * alpha,
                           false));
  // While the assistant is busy the ellipsis stands in for any answer text. The view points into
  // the local snapshot, which outlives the drawing below.
  const std::string_view answer = view.busy ? std::string_view("\u2026") : std::string_view(view.answer);
  QN_TRY(draw_line_of_text(s, canvas, answer, 12.2f, 400, {bx, top + 78, br, bottom - 10}, WHITE, 0.9f * alpha, true));

  // Only the settled page says where its controls are.
  if (std::fabs(dx) < 40) {
    // The rectangles include dx and so match what was just drawn; at 40 pixels or more the earlier
    // ones stay.
    s.hits.chat_input_box = input;
    s.hits.chat_submit = send;
  }
  return {};
}

// The two rectangles lie 8 pixels apart, so the order of the tests does not matter.
bool ChatStandInPage::press(NotchState& s, const PagePress& p) {
  if (s.hits.chat_submit.contains(p.at)) {
    submit_chat(s, p.config);
    return true;
  }
  if (s.hits.chat_input_box.contains(p.at)) {
    focus_chat(s);
    return true;
  }
  return false;
}

void ChatStandInPage::add_to_frame_key(const NotchState& s, FrameKey& k) const {
  const ChatPageState& c = s.chat;
  // The generation stands for the assistant's texts here; none of them is added itself.
  k.add(s.assistant->chat_snapshot().generation);
  k.add(std::string_view(c.chat_input));
  k.add(c.chat_focused), k.add(c.translate_mode), k.add(c.translate_target), k.add(c.web_search);
  k.add(c.chat_scroll);
}

}  // namespace qn::notch
