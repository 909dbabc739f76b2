/*
 * Paints the assistant's chat page and answers its presses, wheel and typing. A paint takes one
 * snapshot of the assistant, derives a layout from the page rectangle and the slide offset, and
 * draws from the backdrop up to the toolbar through ChatPainter, which applies the page's fade.
 * Once the page has settled, the paint stores hit rectangles, scroll range and extra height in
 * ChatPageState; press and wheel work from those stored values, so they act on what was last
 * painted at rest. Keyboard input settles a pending paste first and is then applied in the order
 * it came. A long answer is laid out once and kept, and while it is typed out just its last lines
 * are laid out again.
 */
#include "notch/pages/chat_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "assistant/assistant_state.h"
#include "assistant/math.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "notch/palette.h"
#include "notch/state.h"
#include "platform/window_system.h"

namespace qn::notch {
namespace {

using assistant::AssistantMood;
using assistant::AssistantView;

constexpr std::string_view FAMILY = "Geist";

// The text formats: size and weight.
struct FormatSpec {
  float size;
  uint32_t weight;
};
constexpr FormatSpec INPUT_FORMAT{12.8f, 400};
constexpr FormatSpec LABEL_FORMAT{10.2f, 600};  // "Ke:", chips, the math line, translate, Copy, New
constexpr FormatSpec BODY_FORMAT{12.2f, 400};   // answer, intro, typing line
constexpr FormatSpec RESULT_FORMAT{24, 700};    // the math result
constexpr FormatSpec STATUS_FORMAT{9.8f, 500};
constexpr FormatSpec BUBBLE_FORMAT{11.2f, 500};

// p colours the caret, the typing dots, the send button and the bottom of the backdrop; s tints
// the backdrop's upper stops and the outer part of its glow.
struct Palette {
  Rgb p, s;
};

// The order of the tests is the priority: translate mode beats a note, and a note beats the mood,
// so an Alert that carries a note is painted green and amber instead of red.
Palette chat_palette(const AssistantView& v, bool translate_mode) {
  if (translate_mode) return {{0.08f, 0.68f, 0.98f}, {0.38f, 0.36f, 0.96f}};
  if (!v.note.empty()) return {{0.12f, 0.84f, 0.54f}, {0.96f, 0.68f, 0.16f}};
  switch (v.mood) {
    case AssistantMood::Alert:
      return {{0.96f, 0.28f, 0.42f}, {0.98f, 0.52f, 0.22f}};
    case AssistantMood::Waiting:
      return {{0.50f, 0.34f, 0.98f}, {0.08f, 0.80f, 0.92f}};
    case AssistantMood::Calm:
      break;
  }
  return {{0.12f, 0.85f, 0.55f}, {0.42f, 0.28f, 0.94f}};
}

// Turns the growing wave phase into a sawtooth: 2.75 gives 0.75, and -0.25 gives 0.75 too.
// draw_backdrop raises one minus this to a power, so the value must not go above 1.
float fraction(float x) { return x - std::floor(x); }

// A control that was not drawn has the empty rectangle, which takes no press.
bool hit(const Rect& r, gfx::Point p) { return !r.empty() && r.contains(p); }

// One paint of the page: the state it reads, what it writes (the page's own state and the text
// cache), the canvas and the page's fade.
class ChatPainter {
 public:
  // Holds references and copies nothing, so a painter must not outlive the paint call that made
  // it.
  ChatPainter(const NotchState& s, ChatPageState& chat, TextContext& text, gfx::Canvas& canvas, float alpha)
      : s_(s), chat_(chat), text_(text), canvas_(canvas), x_(alpha) {}

  // shade(r, g, b; a): every channel, alpha included, multiplied by clamp(a × X, 0, 1).
  gfx::Color shade(Rgb c, float a) const { return at_alpha(c, clamp01(a * x_)); }
  // The fade is applied here, so callers pass the alpha of a fully shown page: grey(0.18f) on a
  // page at half fade comes out at 0.09.
  std::expected<gfx::Brush, gfx::Error> brush(Rgb c, float a) { return canvas_.create_solid_brush(shade(c, a)); }
  std::expected<gfx::Brush, gfx::Error> grey(float a) { return brush(palette::WHITE, a); }

  std::expected<std::shared_ptr<gfx::TextFormat>, gfx::Error> format(FormatSpec f) {
    return get_text_format(text_, FAMILY, f.size, f.weight);
  }
  // One line in its box, cut with an ellipsis when `ellipsis`.
  std::expected<LaidText, gfx::Error> line(std::string_view text, FormatSpec f, float w, float h, bool ellipsis) {
    auto fmt = format(f);
    QN_TRY(fmt);
    auto layout = create_text_layout(text_, text, **fmt, w, h);
    QN_TRY(layout);
    if (ellipsis) set_ellipsis_trimming(*layout);
    // Measured after the trimming is set and before the layout is moved into the result, since a
    // moved-from layout can no longer be measured.
    const TextExtent extent = text_extent(*layout);
    return LaidText{std::move(*layout), extent};
  }
  // Wrapped at words in its box and cut with an ellipsis where the box ends.
  std::expected<LaidText, gfx::Error> wrapped(std::string_view text, FormatSpec f, float w, float h) {
    auto fmt = format(f);
    QN_TRY(fmt);
    auto layout = create_trimmed_layout(text_, text, **fmt, w, h);
    QN_TRY(layout);
    const TextExtent extent = text_extent(*layout);
    return LaidText{std::move(*layout), extent};
  }
  // A label centred in the box (left, top, w, h).
  gfx::Status centred(std::string_view text, FormatSpec f, float left, float top, float w, float h,
                      const gfx::Brush& b) {
    auto laid = line(text, f, w, h, false);
    QN_TRY(laid);
    // Half of the space left over goes on either side: a label 12 wide in a chip 34 wide starts 11
    // from the chip's left edge.
    canvas_.draw_text(laid->layout, {left + (w - laid->extent.width) / 2, top + (h - laid->extent.height) / 2}, b);
    return {};
  }

  gfx::Status avatar(float x, float y, AssistantMood mood, bool translate, float k, float phi);
  std::expected<gfx::Brush, gfx::Error> button(Rect r, bool active, Rgb accent);
  std::expected<Rect, gfx::Error> bubble(std::string_view text, float left, float right, float top);
  gfx::Status bubble_wide(std::string_view text, float left, float right, float top, float bottom);

  const NotchState& state() const { return s_; }
  ChatPageState& chat() { return chat_; }
  TextContext& text() { return text_; }
  gfx::Canvas& canvas() { return canvas_; }

 private:
  const NotchState& s_;
  ChatPageState& chat_;
  TextContext& text_;
  gfx::Canvas& canvas_;
  float x_;
};

// x, y is the middle of the head. k, from 0 to 1, widens the glow and strengthens the accent; phi
// is the wave phase that moves the waiting eyes. Translate mode replaces the accent and the
// alert's slanted eyes, but a Waiting mood keeps its pulsing eyes there too.
gfx::Status ChatPainter::avatar(float x, float y, AssistantMood mood, bool translate, float k, float phi) {
  Rgb accent{0.20f, 0.89f, 0.55f};
  if (translate) {
    accent = {0.22f, 0.78f, 0.98f};
  } else if (mood == AssistantMood::Alert) {
    accent = {1.00f, 0.36f, 0.36f};
  } else if (mood == AssistantMood::Waiting) {
    accent = {0.64f, 0.52f, 0.98f};
  }
  // The bindings below take the brushes by position, so this order has to stay glow, antenna,
  // head, face, eyes. With k going from 0 to 1 the glow's alpha goes from 0.18 to 0.46.
  auto made = solid_brushes<5>(canvas_, {shade(accent, 0.18f + 0.28f * k), shade({0.20f, 0.89f, 0.55f}, 0.96f),
                                         shade({0.95f, 0.97f, 0.99f}, 0.98f), shade({0.05f, 0.06f, 0.09f}, 0.98f),
                                         shade(accent, 0.88f + 0.12f * k)});
  QN_TRY(made);
  const auto& [glow, antenna, head, face, eyes] = *made;
  canvas_.fill_ellipse({x, y + 1}, 13 + 2.2f * k, 11.5f + 2 * k, glow);
  canvas_.draw_line({x, y - 8.5f}, {x, y - 11.2f}, antenna, 1.3f);
  canvas_.fill_ellipse({x + 2.2f, y - 11.8f}, 2.8f, 1.5f, antenna);
  canvas_.fill_rounded_rect({x - 10.5f, y - 8.5f, x + 10.5f, y + 9}, 7.5f, 7.5f, head);
  canvas_.fill_rounded_rect({x - 8.2f, y - 5.4f, x + 8.2f, y + 5.6f}, 4.5f, 4.5f, face);
  const float ye = y + 0.4f;
  if (mood == AssistantMood::Waiting) {
    // The sine is mapped to 0..1 first, so both radii swing between 1.6 and 2.3; the 1.4 added to
    // the second phase makes the eyes pulse one after the other.
    const float r1 = 1.6f + 0.7f * (0.5f + 0.5f * std::sin(1.6f * phi));
    const float r2 = 1.6f + 0.7f * (0.5f + 0.5f * std::sin(1.6f * phi + 1.4f));
    canvas_.fill_ellipse({x - 3.6f, ye}, r1, r1, eyes);
    canvas_.fill_ellipse({x + 3.6f, ye}, r2, r2, eyes);
  } else if (mood == AssistantMood::Alert && !translate) {
    canvas_.draw_line({x - 5.2f, ye - 1.6f}, {x - 1.8f, ye + 1}, eyes, 1.8f);
    canvas_.draw_line({x + 5.2f, ye - 1.6f}, {x + 1.8f, ye + 1}, eyes, 1.8f);
  } else {
    // Two smiling arcs, drawn as open polylines.
    for (const float side : {-1.0f, 1.0f}) {
      auto path = canvas_.create_path();
      QN_TRY(path);
      // side mirrors the three points about x: for -1 the arc runs from x - 5.4 to x - 1.8, for 1
      // from x + 5.4 to x + 1.8. The middle point has the smaller y, so it is the top of the arc.
      path->begin_figure({x + side * 5.4f, ye + 1}, gfx::FigureBegin::Hollow);
      path->line_to({x + side * 3.6f, ye - 1.6f});
      path->line_to({x + side * 1.8f, ye + 1});
      path->end_figure(gfx::FigureEnd::Open);
      canvas_.stroke_path(*path, eyes, 1.7f);
    }
  }
  return {};
}

// Draws the pill's fill and edge and hands back the brush for its icon or label, so the caller
// draws that on top in the colour that goes with the active state.
std::expected<gfx::Brush, gfx::Error> ChatPainter::button(Rect r, bool active, Rgb accent) {
  // An active icon is the accent lightened by 0.14 a channel and capped at 1, so a channel of 0.98
  // becomes 1.0 and not 1.12.
  const Rgb icon = active ? Rgb{std::fmin(accent.r + 0.14f, 1.0f), std::fmin(accent.g + 0.14f, 1.0f),
                                std::fmin(accent.b + 0.14f, 1.0f)}
                          : Rgb{0.84f, 0.87f, 0.92f};
  auto made = solid_brushes<3>(
      canvas_, {active ? shade(accent, 0.28f) : shade(palette::WHITE, 0.10f),
                active ? shade(accent, 0.78f) : shade(palette::WHITE, 0.14f), shade(icon, active ? 0.98f : 0.92f)});
  QN_TRY(made);
  canvas_.fill_rounded_rect(r, 11, 11, (*made)[0]);
  canvas_.stroke_rounded_rect(r, 11, 11, (*made)[1], 0.85f);
  return std::move((*made)[2]);
}

// The bubble grows leftwards from `right` and is 23 high. With 300 between left and right it may
// be 222 wide, which leaves 200 for the text; a text measuring 80 gives a bubble 102 wide. The
// returned rectangle serves the callers twice, to place what comes below and to test for hovering.
std::expected<Rect, gfx::Error> ChatPainter::bubble(std::string_view text, float left, float right, float top) {
  const float maxw = std::fmax(0.74f * (right - left), 96);
  auto laid = line(text, BUBBLE_FORMAT, maxw - 22, 18, true);
  QN_TRY(laid);
  // Unreadable metrics measure (0, 0): the bubble is then only its padding wide.
  const float tw = laid->extent.width + 22, th = laid->extent.height;
  const float bw = std::fmin(tw, maxw);
  const Rect r{right - bw, top, right, top + 23};
  auto made = solid_brushes<3>(
      canvas_, {shade({0.17f, 0.19f, 0.24f}, 0.94f), shade(palette::WHITE, 0.14f), shade({0.97f, 0.98f, 1.0f}, 0.98f)});
  QN_TRY(made);
  canvas_.fill_rounded_rect(r, 11.5f, 11.5f, (*made)[0]);
  canvas_.stroke_rounded_rect(r, 11.5f, 11.5f, (*made)[1], 0.75f);
  canvas_.draw_text(laid->layout, {right - bw + 11, top + (23 - th) / 2}, (*made)[2]);
  return r;
}

// The hovered question in full, laid over the page below `top`. m limits its height and o its
// width, with floors of 32 and 160 so that a cramped page still gets a usable box. It draws
// nothing when the small bubble already shows the whole text: with 300 between left and right,
// that is one line of at most 194.
gfx::Status ChatPainter::bubble_wide(std::string_view text, float left, float right, float top, float bottom) {
  const float m = std::fmax(bottom - top - 4, 32), o = std::fmax(0.9f * (right - left), 160);
  auto laid = wrapped(text, BUBBLE_FORMAT, o - 22, m - 12);
  QN_TRY(laid);
  const float tw = laid->extent.width, th = laid->extent.height;
  // A question that fits its small bubble needs no wide one.
  if (th <= 18 && 0.72f * (right - left) >= 22 + tw) return {};
  // The text was wrapped at o - 22 but is padded by 24, so a full line would reach 2 past the
  // limit without the cap; the height below is capped for the same reason.
  const float bw = std::fmin(tw + 24, o);
  const Rect r{right - bw, top, right, top + std::fmin(th + 14, m)};
  auto made = solid_brushes<3>(canvas_, {shade({0.11f, 0.13f, 0.18f}, 0.98f), shade({0.28f, 0.90f, 0.62f}, 0.45f),
                                         shade({0.98f, 0.99f, 1.0f}, 0.99f)});
  QN_TRY(made);
  canvas_.fill_rounded_rect(r, 12, 12, (*made)[0]);
  canvas_.stroke_rounded_rect(r, 12, 12, (*made)[1], 1);
  canvas_.draw_text(laid->layout, {right - bw + 12, top + 7}, (*made)[2]);
  return {};
}

// Translate mode is tested before the attached screenshot, in the same order as in intro_text, so
// the two texts speak of the same mode. Both return views of string literals, which stay valid
// after the call.
std::string_view input_placeholder(const ChatPageState& chat, const AssistantView& v) {
  if (chat.translate_mode) return "Ketik teks untuk translate...";
  if (v.has_capture) return "Tanya isi layar ini...";
  return "Tanya Parley, kurs usd, atau 3x8...";
}

std::string_view intro_text(const ChatPageState& chat, const AssistantView& v) {
  if (chat.translate_mode) return "Mode Google Translate siap. Ketik kalimat di atas lalu pilih bahasa tujuan.";
  if (v.has_capture) {
    return "Screenshot layar siap. Tanyakan apa pun tentang isi layar atau langsung tekan Enter.";
  }
  return "Ada yang mau ditanyakan? Bisa cek berita, kurs rupiah, hitung cepat 3x8, atau kirim tangkapan layar.";
}

// Steps 2 and 3: the background gradient and the glow that climbs from the bottom and fades.
gfx::Status draw_backdrop(ChatPainter& p, const ChatLayout& l, Rect page, const Palette& pal, float u, float g) {
  const Rect box{l.x0, l.top, l.x1, l.bottom};
  const Rgb deep{0.4f * pal.s.r, 0.4f * pal.s.g, 0.5f * pal.s.b};
  // The gradient runs from the bottom edge up, so stop 0 is at the bottom. As u goes from 0 to 1
  // the middle stop moves from 0.42 to 0.50 and the stops get stronger, which makes the backdrop
  // breathe.
  auto background = p.canvas().create_linear_gradient({{l.bx, l.bottom},
                                                       {l.bx, l.top},
                                                       {{0, p.shade(pal.p, 0.34f + 0.18f * u)},
                                                        {0.42f + 0.08f * u, p.shade(pal.s, 0.14f + 0.10f * u)},
                                                        {1, p.shade(deep, 0.03f + 0.03f * u)}}});
  QN_TRY(background);
  p.canvas().fill_rect(box, *background);

  // At g = 0 the glow sits on the bottom edge at full strength, 0.23 when u is 1. At g = 1 it has
  // reached the top with strength 0, so the jump back to the bottom when g wraps is not seen.
  const float q = (0.15f + 0.08f * u) * std::pow(1 - g, 0.8f);
  // The horizontal radius comes from the page's own width, which the slide does not change; the
  // floor of 0 keeps an inverted rectangle from giving a negative radius.
  auto glow = p.canvas().create_radial_gradient(
      {{(l.x0 + l.x1) / 2, l.bottom - g * (l.bottom - l.top)},
       0.68f * std::fmax(page.right - page.left, 0.0f),
       46 + 18 * u,
       {{0, p.shade(pal.p, q)}, {0.65f, p.shade(pal.s, 0.3f * q)}, {1, {0, 0, 0, 0}}}});
  QN_TRY(glow);
  p.canvas().fill_rect(box, *glow);
  return {};
}

// Step 6: the input line and its caret.
gfx::Status draw_input(ChatPainter& p, const ChatLayout& l, const ChatPageState& chat, const AssistantView& v,
                       const Palette& pal, float phi) {
  // Blanks count as typed here and hide the placeholder, whereas the send button looks at the
  // trimmed input.
  const bool typed = !chat.chat_input.empty();
  const std::string_view text = typed ? last_scalars(chat.chat_input, CHAT_INPUT_SHOWN) : input_placeholder(chat, v);
  // The text starts at x0 + 52 and has to stop before input_end; the floor of 40 keeps a positive
  // box on a very narrow page.
  auto laid = p.line(text, INPUT_FORMAT, std::fmax(l.input_end - (l.x0 + 50) - 4, 40), 20, true);
  QN_TRY(laid);
  auto colour = typed ? p.brush({0.98f, 0.99f, 1.0f}, 0.98f) : p.brush({0.58f, 0.62f, 0.68f}, 0.88f);
  QN_TRY(colour);
  p.canvas().draw_text(laid->layout, {l.x0 + 52, l.yc - laid->extent.height / 2}, *colour);
  // A threshold a little below 0 keeps the caret visible for slightly more than half of each
  // blink.
  if (chat.chat_focused && std::sin(0.95f * phi) > -0.1f) {
    // After typed text the caret follows the last character but stops 2 short of input_end, so a
    // long input cannot push it under the send button. On an empty input it stands just left of
    // the placeholder, which starts at x0 + 52.
    const float x = typed ? std::fmin(l.x0 + 52 + laid->extent.width + 1.5f, l.input_end - 2) : l.x0 + 51;
    auto caret = p.brush(pal.p, 0.95f);
    QN_TRY(caret);
    p.canvas().draw_line({x, l.yc - 7.5f}, {x, l.yc + 7.5f}, *caret, 1.4f);
  }
  return {};
}

// Step 9: "Ke:" and the six language chips; their rectangles go into `chips`.
gfx::Status draw_chips(ChatPainter& p, const ChatLayout& l, float y, uint64_t target, std::vector<ChatChipHit>& chips) {
  auto label_brush = p.brush({0.55f, 0.78f, 0.96f}, 0.85f);
  QN_TRY(label_brush);
  auto ke = p.line("Ke:", LABEL_FORMAT, 24, 17, false);
  QN_TRY(ke);
  p.canvas().draw_text(ke->layout, {l.bx, y + (17 - ke->extent.height) / 2}, *label_brush);
  // Fill, edge and text of the chosen chip come first, then the same three for the others; the
  // bindings below depend on this order.
  auto made =
      solid_brushes<6>(p.canvas(), {p.shade({0.22f, 0.74f, 0.97f}, 0.28f), p.shade({0.22f, 0.74f, 0.97f}, 0.75f),
                                    p.shade({0.95f, 0.99f, 1.0f}, 0.98f), p.shade(palette::WHITE, 0.06f),
                                    p.shade(palette::WHITE, 0.10f), p.shade({0.72f, 0.76f, 0.82f}, 0.85f)});
  QN_TRY(made);
  const auto& [on_fill, on_edge, on_text, off_fill, off_edge, off_text] = *made;
  float x = l.bx + ke->extent.width + 6;
  // Chips are 34 wide and set 39 apart, which leaves gaps of 5. A target beyond the table matches
  // no index, so no chip is then highlighted.
  for (size_t i = 0; i < assistant::TRANSLATE_TARGETS.size(); ++i, x += 39) {
    const Rect r{x, y, x + 34, y + 17};
    const bool chosen = i == target;
    p.canvas().fill_rounded_rect(r, 8.5f, 8.5f, chosen ? on_fill : off_fill);
    p.canvas().stroke_rounded_rect(r, 8.5f, 8.5f, chosen ? on_edge : off_edge, 0.8f);
    QN_TRY(p.centred(assistant::TRANSLATE_TARGETS[i].label, LABEL_FORMAT, r.left, r.top, 34, 17,
                     chosen ? on_text : off_text));
    // Collected in the caller's list and not in the page's state: draw_chat_page takes the list
    // over when the page has settled, so chips painted in mid-swipe never become pressable.
    chips.push_back({r, i});
  }
  return {};
}

// Step 10: "Math · 3x8" and the large "= 24" in place of the body.
gfx::Status draw_math_preview(ChatPainter& p, const ChatLayout& l, float y, const assistant::MathResult& result) {
  // This preview leaves the extra height and the scroll range as the last answer or intro set
  // them, so typing a formula does not by itself resize the notch.
  auto first = p.line("Math \u00b7 " + result.input, LABEL_FORMAT, l.bw, 16, false);
  QN_TRY(first);
  auto value = p.line("= " + result.text, RESULT_FORMAT, l.bw, 34, false);
  QN_TRY(value);
  auto made =
      solid_brushes<2>(p.canvas(), {p.shade({0.70f, 0.86f, 0.78f}, 0.90f), p.shade({0.25f, 0.95f, 0.62f}, 0.98f)});
  QN_TRY(made);
  p.canvas().draw_text(first->layout, {l.bx, y + 8}, (*made)[0]);
  p.canvas().draw_text(value->layout, {l.bx, y + 26}, (*made)[1]);
  return {};
}

// Step 11: the question and "sedang mengetik" with three hopping dots.
gfx::Status draw_waiting(ChatPainter& p, const ChatLayout& l, float y, const AssistantView& v, const Palette& pal,
                         float phi) {
  std::optional<Rect> bubble;
  if (!v.question.empty()) {
    auto drawn = p.bubble(v.question, l.bx, l.br, y);
    QN_TRY(drawn);
    bubble = *drawn;
  }
  // Without a question the typing line starts 4 below y; with one it starts 12 below the bubble,
  // which is y + 35.
  const float yt = bubble ? bubble->bottom + 12 : y + 4;
  auto typing = p.line("sedang mengetik", BODY_FORMAT, 120, 18, false);
  QN_TRY(typing);
  auto typing_brush = p.brush({0.86f, 0.90f, 0.96f}, 0.92f);
  QN_TRY(typing_brush);
  p.canvas().draw_text(typing->layout, {l.bx, yt}, *typing_brush);
  for (int i = 0; i < 3; ++i) {
    // Cutting the sine at 0 lets a dot rest for half of its cycle, and each dot lags the one
    // before it by 0.85 radians. A dot at its peak is 4 higher and fully opaque, a resting one has
    // alpha 0.55.
    const float si = std::fmax(0.0f, std::sin(1.9f * phi - 0.85f * static_cast<float>(i)));
    auto dot = p.brush(pal.p, 0.55f + 0.45f * si);
    QN_TRY(dot);
    p.canvas().fill_ellipse(
        {l.bx + typing->extent.width + 7 + 7.5f * static_cast<float>(i), yt + 0.55f * typing->extent.height - 4 * si},
        2.2f, 2.2f, *dot);
  }
  // Drawn last so that the full question lies over the typing line and its dots.
  if (bubble && bubble->hovered_by(p.state().pointer())) QN_TRY(p.bubble_wide(v.question, l.bx, l.br, y, l.bb - 4));
  return {};
}

// Step 12: the intro text; a settled page gives back its extra height and scroll range.
gfx::Status draw_intro(ChatPainter& p, const ChatLayout& l, float y, const ChatPageState& chat,
                       const AssistantView& v) {
  // A page still sliding leaves the stored values alone. The empty scroll area and a maximum of 0
  // make ChatPage::wheel refuse the wheel, which then turns pages.
  if (l.settled) {
    ChatPageState& own = p.chat();
    own.extra_height = 0;
    own.chat_scroll = 0;
    own.chat_scroll_max = 0;
    own.hits.scroll_area = {};
  }
  auto laid = p.wrapped(intro_text(chat, v), BODY_FORMAT, l.bw, std::fmax(l.bb - y - 3, 24.0f));
  QN_TRY(laid);
  auto colour = p.brush({0.76f, 0.80f, 0.86f}, 0.88f);
  QN_TRY(colour);
  p.canvas().draw_text(laid->layout, {l.bx, y + 10}, *colour);
  return {};
}

// Step 13: the question bubble, the answer typed out and clipped to its area, the scroll bar.
gfx::Status draw_answer(ChatPainter& p, const ChatLayout& l, float y, const AssistantView& v, bool translate_mode,
                        Instant now) {
  const NotchState& s = p.state();
  std::optional<Rect> bubble;
  // A translation shows no question bubble, so its answer starts right at y, below the language
  // chips.
  if (!v.question.empty() && !translate_mode) {
    auto drawn = p.bubble(v.question, l.bx, l.br, y);
    QN_TRY(drawn);
    bubble = *drawn;
  }
  const float ya = bubble ? bubble->bottom + 8 : y;
  const float aw = std::fmax(l.bw - 8, 80);
  ChatPageState& chat = p.chat();
  // The starting reach covers the whole answer with nothing more to come, so an answer without a
  // time is shown at once and not typed out.
  TypewriterReach reach{v.answer.size(), 0, false};
  if (v.answered_at) {
    // Every publication may bring another answer: the typewriter starts over on a new generation.
    if (chat.typewriter_generation != v.generation) {
      chat.typewriter.reset();
      chat.typewriter_generation = v.generation;
    }
    // The typewriter object stays in the page's state between paints, which is why it has to be
    // reset above before it is used on a different answer.
    reach = chat.typewriter.reach(v.answer, typewriter_words(*v.answered_at, now));
  }
  auto shown = answer_pieces(p.text(), chat, v.answer, reach, aw);
  QN_TRY(shown);
  const float h = shown->height;
  // The notch grows for the whole answer at once, not word by word.
  const float sizing = v.answered_at ? shown->whole->extent.height : h;
  // The visible height, from the top of the answer to 6 above the button row, and at least 24.
  const float vh = std::fmax(l.bb - ya - 6, 24);
  if (l.settled) {
    chat.extra_height = chat_extra_height(sizing);
    // What does not fit is the scroll range: an answer 200 high in an area of 120 gives 80. The
    // offset is clamped right after it, because a taller notch or a shorter answer can shrink the
    // range under an offset set earlier.
    chat.chat_scroll_max = std::fmax(h - vh, 0);
    chat.chat_scroll = std::clamp(chat.chat_scroll, 0.0f, chat.chat_scroll_max);
    chat.hits.scroll_area = {l.bx, ya, l.br, ya + vh};
  }
  auto colour = p.brush({0.97f, 0.98f, 1.0f}, 0.98f);
  QN_TRY(colour);
  {
    // The clip lives as long as this block, so the scroll bar and the wide bubble drawn after it
    // are not cut to the answer's area.
    gfx::ScopedClip clip(p.canvas(), {l.bx, ya, l.br, ya + vh});
    p.canvas().draw_text_pieces(shown->pieces, {l.bx, ya - chat.chat_scroll}, *colour);
  }
  // ChatPage::wheel uses the same threshold of 1, so the bar does not appear for a range that the
  // wheel would refuse.
  if (l.settled && chat.chat_scroll_max > 1) {
    const float track = vh - 4;
    // The thumb's share of the track is the visible share of the answer: 120 visible out of 240 on
    // a track of 116 gives 58. It never gets shorter than 16, and the upper bound is raised to 16
    // as well because std::clamp needs its bounds in order.
    const float thumb = std::clamp(vh / std::fmax(h, 1.0f) * track, 16.0f, std::fmax(track, 16.0f));
    const float f = clamp01(chat.chat_scroll / chat.chat_scroll_max);
    const float top = ya + 2 + (track - thumb) * f;
    auto bar = p.grey(0.28f);
    QN_TRY(bar);
    p.canvas().fill_rounded_rect({l.br - 3, top, l.br, top + thumb}, 1.5f, 1.5f, *bar);
  }
  // Follows the clipped text and the scroll bar, so the full question covers both.
  if (l.settled && bubble && bubble->hovered_by(s.pointer()))
    QN_TRY(p.bubble_wide(v.question, l.bx, l.br, y, l.bb - 4));
  return {};
}

struct Toolbar {
  Rect capture, translate, web;
};

// The single source of the button places for both drawing and pressing. Buttons are 22 square with
// gaps of 5. In translate mode the translate button moves to the first place, and the other two
// get empty rectangles, which hit() refuses.
Toolbar toolbar(const ChatLayout& l, bool translate_mode) {
  const float top = l.bb, bottom = l.bb + 22;
  if (translate_mode) return {{}, {l.bx, top, l.bx + 22, bottom}, {}};
  return {{l.bx, top, l.bx + 22, bottom}, {l.bx + 27, top, l.bx + 49, bottom}, {l.bx + 54, top, l.bx + 76, bottom}};
}

// Step 14: capture (a monitor on its stand), web search (a globe), translate ("文A").
gfx::Status draw_toolbar(ChatPainter& p, const Toolbar& t, const ChatPageState& chat, const AssistantView& v) {
  gfx::Canvas& c = p.canvas();
  if (!chat.translate_mode) {
    auto icon = p.button(t.capture, v.has_capture, palette::GREEN);
    QN_TRY(icon);
    const float cx = (t.capture.left + t.capture.right) / 2, cy = (t.capture.top + t.capture.bottom) / 2;
    c.stroke_rounded_rect({cx - 5.2f, cy - 4.2f, cx + 5.2f, cy + 2.2f}, 1.6f, 1.6f, *icon, 1.15f);
    c.draw_line({cx - 2.6f, cy + 4.4f}, {cx + 2.6f, cy + 4.4f}, *icon, 1.15f);

    auto globe = p.button(t.web, chat.web_search, palette::WEB_CYAN);
    QN_TRY(globe);
    const float wx = (t.web.left + t.web.right) / 2, wy = (t.web.top + t.web.bottom) / 2;
    c.stroke_ellipse({wx, wy}, 5.2f, 5.2f, *globe, 1.1f);
    // The same height as the outer circle but 0.48 of its width, so it reads as the globe's
    // meridian.
    c.stroke_ellipse({wx, wy}, 2.496f, 5.2f, *globe, 0.95f);
    c.draw_line({wx - 4.7f, wy}, {wx + 4.7f, wy}, *globe, 0.95f);
  }
  auto label = p.button(t.translate, chat.translate_mode, palette::TRANSLATE_CYAN);
  QN_TRY(label);
  // The 22 by 22 box repeats the button size from toolbar(); change the two together.
  return p.centred("\u6587A", LABEL_FORMAT, t.translate.left, t.translate.top, 22, 22, *label);
}

// Steps 15 to 17: the status line, Copy and New.
gfx::Status draw_status_and_pills(ChatPainter& p, const ChatLayout& l, const Toolbar& t, const ChatPageState& chat,
                                  const AssistantView& v, Instant now) {
  // In translate mode the web button's rectangle is empty, so the status has to start from the
  // translate button instead.
  const float sx = (chat.translate_mode ? t.translate.right : t.web.right) + 8;
  std::string status;
  // First match wins: a note hides the mention of a screenshot, and the screenshot hides the
  // translate label. That label shows just until there is an answer, after which the title takes
  // its place.
  if (!v.note.empty()) {
    status = "* " + v.note;
  } else if (v.has_capture) {
    status = "Layar terlampir";
  } else if (chat.translate_mode && v.answer.empty()) {
    status = "Google Translate";
  } else {
    status = v.title;
  }
  // The status must end 6 before the Copy pill, whose left edge is x1 - 117; anything longer gets
  // an ellipsis.
  auto laid = p.line(status, STATUS_FORMAT, std::fmax((l.x1 - 117) - sx - 6, 40), 22, true);
  QN_TRY(laid);
  auto status_brush = v.note.empty() ? p.brush({0.68f, 0.74f, 0.82f}, 0.88f) : p.brush({0.98f, 0.82f, 0.42f}, 0.95f);
  QN_TRY(status_brush);
  p.canvas().draw_text(laid->layout, {sx, l.bb + (22 - laid->extent.height) / 2}, *status_brush);

  const bool copied = chat.copied_at && now - *chat.copied_at < COPIED_SHOWN;
  // draw_chat_page stores these two rectangles again as the hits for copying and for a new chat;
  // move a pill in both places or presses will miss it.
  const Rect copy{l.x1 - 117, l.bb, l.x1 - 71, l.bb + 22}, fresh{l.x1 - 66, l.bb, l.x1 - 16, l.bb + 22};
  auto made = solid_brushes<4>(p.canvas(),
                               {copied ? p.shade({0.20f, 0.89f, 0.55f}, 0.30f) : p.shade(palette::WHITE, 0.12f),
                                copied ? p.shade({0.35f, 0.98f, 0.65f}, 0.98f) : p.shade({0.94f, 0.96f, 0.98f}, 0.95f),
                                p.shade(palette::WHITE, 0.12f), p.shade({0.94f, 0.96f, 0.98f}, 0.95f)});
  QN_TRY(made);
  const auto& [copy_fill, copy_text, new_fill, new_text] = *made;
  p.canvas().fill_rounded_rect(copy, 11, 11, copy_fill);
  QN_TRY(p.centred(copied ? "Copied" : "Copy", LABEL_FORMAT, copy.left, copy.top, 46, 22, copy_text));
  p.canvas().fill_rounded_rect(fresh, 11, 11, new_fill);
  return p.centred("New", LABEL_FORMAT, fresh.left, fresh.top, 50, 22, new_text);
}

// Counts decoded characters and not bytes, so the input limit treats a two-byte "é" as one. The
// whole text is walked on every call.
size_t character_count(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; decode_utf8(text, pos);) ++n;
  return n;
}

// Matches the characters below the space, DEL (127) and the C1 controls (128 to 159). append_paste
// deals with line breaks before it asks this.
bool is_chat_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// One key or typed character on the focused chat page. A Control+V asks for the clipboard's text
// and from then on what follows waits for it (PendingPaste).
void apply_keyboard(NotchState& s, ChatPageState& chat, const PageKeys& keys, const KeyboardInput& input) {
  if (const auto* typed = std::get_if<CharInput>(&input)) {
    // A character that arrives when the input is full is dropped, and so is one that
    // is_typed_character refuses.
    if (is_typed_character(typed->scalar) && character_count(chat.chat_input) < CHAT_INPUT_MAX) {
      append_utf8(chat.chat_input, static_cast<char32_t>(typed->scalar));
    }
    // Needed before the std::get below, which throws when the input holds a typed character and
    // not a key.
    return;
  }
  const KeyInput& key = std::get<KeyInput>(input);
  if (key.key == platform::KEY_BACKSPACE) {
    remove_last_character(chat.chat_input);
  } else if (key.key == platform::KEY_RETURN) {
    submit_chat(s, chat, keys.config);
  } else if (key.key == platform::KEY_ESCAPE) {
    // Ending the focus here does not stop the rest of this tick's input: ChatPage::keyboard has
    // already decided that the batch belongs to the chat.
    if (chat.chat_focused) end_chat_focus(s, chat);
  } else if (key.key == 'C' && key.control) {
    if (!chat.chat_input.empty()) return;  // copying the answer, not what is being typed
    const std::string answer = chat_status_brief(*s.assistant);
    if (answer.empty()) return;
    copy_to_clipboard(keys.clipboard, answer);
    // Starts the time during which the Copy pill reads "Copied", just as a press on the pill does.
    chat.copied_at = keys.now;
  } else if (key.key == 'V' && key.control) {
    // Once the chat has let the keyboard go, a paste would have nowhere to land.
    if (chat.chat_focused) chat.paste = PendingPaste{keys.clipboard.request_text(), keys.now, {}};
  }
}

// Applies input in order; from a Control+V on, the rest waits behind its paste.
template <class Inputs>
void apply_in_order(NotchState& s, ChatPageState& chat, const PageKeys& keys, Inputs&& inputs) {
  for (auto& input : inputs) {
    // Tested again for each input because apply_keyboard may start a paste halfway through. For
    // "a", Control+V, "b" the "a" is added at once, the paste is requested, and "b" is queued
    // until the text is in.
    if (chat.paste) {
      chat.paste->after.push_back(std::move(input));
    } else {
      apply_keyboard(s, chat, keys, input);
    }
  }
}

// A paste of an earlier tick: once its text is in, or it is given up (PASTE_WAIT passed, or the chat
// no longer has the keyboard), the text goes in where it was pasted and the input that waited
// follows it.
void settle_paste(NotchState& s, ChatPageState& chat, const PageKeys& keys, bool focused) {
  if (!chat.paste) return;
  std::optional<platform::ClipboardAnswer> answer = keys.clipboard.take_answer(chat.paste->read);
  // Waiting goes on only while all three hold: no answer yet, the chat still focused, and the time
  // not used up.
  if (!answer && focused && keys.now - chat.paste->asked_at < PASTE_WAIT) return;
  // The queue is taken out and the paste cleared before the replay; otherwise apply_in_order would
  // put the same input back behind the same paste. A second Control+V in the queue can then start
  // its own paste, with the rest waiting behind that one.
  std::vector<KeyboardInput> after = std::move(chat.paste->after);
  chat.paste.reset();
  // A paste that was given up or lost its focus adds no text, but the input that waited behind it
  // is still applied below.
  if (focused && answer && answer->has_value()) append_paste(chat.chat_input, paste_text(**answer));
  apply_in_order(s, chat, keys, after);
}

}  // namespace

// Turns the page rectangle into the positions that drawing and hit testing share. dx shifts the
// horizontal positions and leaves the vertical ones alone. For a page from 0 to 400 at rest, bx is
// 16, br 384, bw 368 and input_end 354.
ChatLayout chat_layout(Rect page, float dx) {
  ChatLayout l{};
  l.x0 = page.left + dx;
  l.x1 = page.right + dx;
  l.top = page.top;
  l.bottom = page.bottom;
  l.yc = page.top + 23;
  l.bx = l.x0 + 16;
  l.br = l.x1 - 16;
  // Taken from the unshifted page, with a floor of 120, so on a very narrow page bw can be more
  // than br - bx.
  l.bw = std::fmax(page.right - page.left - 32, 120);
  // The bottom of the body and the top of the button row: the buttons are 22 high, which leaves 9
  // below them.
  l.bb = page.bottom - 31;
  l.input_end = std::fmax(l.x1 - 46, l.x0 + 110);
  // Within 40 of its resting place the page counts as settled. Stored hits, scroll range and extra
  // height change only then, so a page sliding by does not move the press targets.
  l.settled = std::fabs(dx) < 40;
  return l;
}

// The first word shows at once: 0 ms gives 1, and exactly TYPEWRITER_MS_PER_WORD gives 2. A `now`
// earlier than the answer is treated as 0 ms, so the count never falls below 1.
int64_t typewriter_words(Instant answered_at, Instant now) {
  const auto elapsed =
      std::max(std::chrono::duration_cast<std::chrono::milliseconds>(now - answered_at).count(), int64_t{0});
  return elapsed / TYPEWRITER_MS_PER_WORD + 1;
}

std::string typewriter_text(std::string_view answer, std::optional<Instant> answered_at, Instant now) {
  if (!answered_at) return std::string(answer);
  // A fresh typewriter works from the start of the answer on each call, unlike draw_answer, which
  // keeps one between paints.
  Typewriter typewriter;
  const TypewriterReach reach = typewriter.reach(answer, typewriter_words(*answered_at, now));
  if (!reach.more) return std::string(answer);
  return std::string(answer.substr(0, reach.cut)) + std::string(TYPEWRITER_MARK);
}

// Keeps one layout per slot and makes a new one when the text, the format or the box differs. The
// shared pointer lets a caller go on using a layout after the slot has been refilled.
std::expected<std::shared_ptr<const LaidText>, gfx::Error> kept_answer_layout(TextContext& text, KeptLayout& kept,
                                                                             std::string_view answer, float width,
                                                                             float height) {
  auto fmt = get_text_format(text, FAMILY, BODY_FORMAT.size, BODY_FORMAT.weight);
  QN_TRY(fmt);
  if (kept.laid && kept.format == fmt->get() && kept.width == width && kept.height == height && kept.text == answer)
    return kept.laid;
  auto layout = create_trimmed_layout(text, answer, **fmt, width, height);
  QN_TRY(layout);
  const TextExtent extent = text_extent(*layout);
  // Replaced only after the new layout has been made, so a failure leaves the earlier entry
  // intact.
  kept = {std::string(answer), fmt->get(), width, height,
          std::make_shared<const LaidText>(LaidText{std::move(*layout), extent})};
  return kept.laid;
}

// Finds the pieces to draw for the part typed so far. The whole answer's layout is kept from paint
// to paint, its finished lines are reused, and just the end of the typed text is laid out anew.
// The returned pieces point into layouts that `whole` and `tail` own, so they are valid as long as
// the result is kept.
std::expected<AnswerPieces, gfx::Error> answer_pieces(TextContext& text, ChatPageState& chat, std::string_view answer,
                                                      const TypewriterReach& reach, float width) {
  AnswerPieces out;
  auto whole = kept_answer_layout(text, chat.whole_answer_layout, answer, width, CHAT_ANSWER_BOX);
  QN_TRY(whole);
  out.whole = *whole;
  const gfx::TextLayout& w = out.whole->layout;
  auto whole_only = [&] {
    out.pieces = {gfx::TextPiece{&w}};
    out.height = out.whole->extent.height;
    return out;
  };
  // The line starts below are byte offsets into the layout's own text, and they can be applied to
  // the answer only if both have the same length.
  if (!reach.more || w.text().size() != answer.size()) {
    if (!reach.more) return whole_only();
    // Text that had to be repaired: its bytes do not match the answer's, so it is laid out as typed.
    auto shown = kept_answer_layout(text, chat.shown_answer_layout,
                                    std::string(answer.substr(0, reach.cut)) + std::string(TYPEWRITER_MARK), width,
                                    CHAT_ANSWER_BOX);
    QN_TRY(shown);
    out.tail = *shown;
    out.pieces = {gfx::TextPiece{&out.tail->layout}};
    out.height = out.tail->extent.height;
    return out;
  }
  // The typed text breaks into the same lines as the whole answer up to the word being typed, so
  // those come from the whole layout; from the line before that word's line on, the typed text is
  // laid out in what is left of the box, which is what its own layout would do with those lines.
  const std::vector<gfx::TextLayout::Line> lines = w.lines();
  const auto word_line = static_cast<int>(
      std::upper_bound(lines.begin(), lines.end(), reach.word_start,
                       [](size_t at, const gfx::TextLayout::Line& l) { return at < static_cast<size_t>(l.start); }) -
      lines.begin()) - 1;
  const int from = std::max(word_line - 1, 0);
  const gfx::TextLayout::Line& last = lines.back();
  // Past the paragraph of the whole layout's last line the box is full: the typed text shows what
  // the whole answer shows.
  const size_t last_start = static_cast<size_t>(last.start);
  // A search that finds nothing gives npos, the largest value, so the minimum is the nearer
  // paragraph end, or npos when the last line's paragraph runs to the end of the answer.
  const size_t last_paragraph_end =
      std::min(answer.find_first_of("\r\n", last_start), answer.find("\u2029", last_start));
  if (reach.cut > last_paragraph_end && last_paragraph_end != std::string_view::npos) return whole_only();
  const size_t begin = static_cast<size_t>(lines[static_cast<size_t>(from)].start);
  size_t end = reach.cut;
  bool mark = true;
  // Bounds the work for a very long last paragraph: the tail ends at most TAIL_LIMIT bytes after
  // the start of the last line, moved back if that would split a UTF-8 character.
  if (w.ellipsized() && end > last_start + TAIL_LIMIT) {
    // The last line holds the rest of its paragraph cut with the ellipsis; what lies past a few
    // lines' worth of it never shows.
    end = last_start + TAIL_LIMIT;
    while (end > begin && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) --end;
    // The typing mark would stand after the cut, behind the ellipsis, so it is left out.
    mark = false;
  }
  std::string tail(answer.substr(begin, end - begin));
  if (mark) tail += TYPEWRITER_MARK;
  const int top = lines[static_cast<size_t>(from)].top;
  // The height left between the tail's first line and the bottom of the answer box, worked out in
  // layout units and then converted back, so the tail ends where the whole layout would.
  const float room = static_cast<float>(static_cast<int>(std::lround(CHAT_ANSWER_BOX * gfx::TEXT_UNITS)) - top) /
                     static_cast<float>(gfx::TEXT_UNITS);
  auto laid = kept_answer_layout(text, chat.shown_answer_layout, tail, width, room);
  QN_TRY(laid);
  out.tail = *laid;
  // The first piece takes the lines before `from` out of the whole layout, and none when `from` is
  // 0. The second takes the tail without a practical line limit and places it where line `from`
  // begins.
  out.pieces = {gfx::TextPiece{&w, 0, from, 0}, gfx::TextPiece{&out.tail->layout, 0, 1 << 30, top}};
  out.height = static_cast<float>(top + out.tail->layout.height_units()) / static_cast<float>(gfx::TEXT_UNITS);
  return out;
}

// Up to 62 the answer fits without growth; above that the page asks for the height minus 54, so 63
// gives 9 and 100 gives 46, up to CHAT_EXTRA_HEIGHT_MAX. The negated comparison also turns a NaN
// height into 0.
float chat_extra_height(float answer_height) {
  if (!(answer_height > 62)) return 0;
  return std::fmin(std::fmax(answer_height - 54, 0.0f), CHAT_EXTRA_HEIGHT_MAX);
}

// Paints back to front, so the order of the steps decides what covers what. A failing step returns
// at once, before the controls' hit rectangles are stored, and those of the previous paint then
// stay in use.
gfx::Status draw_chat_page(const NotchState& s, ChatPageState& chat, TextContext& text, gfx::Canvas& canvas,
                           const PageArgs& args, float dx, float alpha) {
  const Rect page{args.g.left, args.g.top, args.g.right, args.g.bottom};
  const Instant now = args.frame.instant;
  // One snapshot serves the whole paint, so the mood, question, answer and generation used by the
  // steps belong together.
  const AssistantView v = s.assistant->chat_snapshot();
  // Every change of the state scrolls the answer back to the top.
  if (v.generation != chat.chat_seen_generation) {
    chat.chat_seen_generation = v.generation;
    chat.chat_scroll = 0;
  }
  const ChatLayout l = chat_layout(page, dx);
  const Palette pal = chat_palette(v, chat.translate_mode);
  const float phi = s.wave_phase;
  // A busy assistant makes the backdrop pulse and climb faster. At phase 10 an idle page has 0.65
  // × 0.24 × 10 = 1.56, so the glow is at 0.56 of its climb.
  const float speed = v.busy ? 0.42f : 0.24f;
  const float u = 0.5f + 0.5f * std::sin(phi * speed);
  const float g = fraction(0.65f * speed * phi);
  // Keeps the avatar's pulse between 0.35 and 1, so its glow never dies down completely.
  const float k = clamp01(0.35f + 0.65f * u);
  ChatPainter p(s, chat, text, canvas, alpha);

  QN_TRY(draw_backdrop(p, l, page, pal, u, g));
  QN_TRY(p.avatar(l.x0 + 29, l.yc - 1.4f * k, v.mood, chat.translate_mode, k, phi));
  QN_TRY(p.avatar(l.x0 + 29, l.yc - 1.1f * k, v.mood, chat.translate_mode, k, phi));
  {
    auto separator = p.grey(0.18f);
    QN_TRY(separator);
    canvas.draw_line({l.x0 + 44, l.yc - 7.5f}, {l.x0 + 44, l.yc + 7.5f}, *separator, 1);
  }
  QN_TRY(draw_input(p, l, chat, v, pal, phi));

  const std::string_view trimmed_input = trim_white_space(chat.chat_input);
  const Rect send{l.x1 - 38, l.top + 12, l.x1 - 16, l.top + 34};
  {
    // Lit when there is something to send: text other than blanks, or a screenshot on its own.
    auto arrow = p.button(send, !trimmed_input.empty() || v.has_capture, pal.p);
    QN_TRY(arrow);
    const float cx = (send.left + send.right) / 2, cy = (send.top + send.bottom) / 2;
    canvas.draw_line({cx, cy + 4}, {cx, cy - 3.8f}, *arrow, 1.4f);
    canvas.draw_line({cx - 3.2f, cy - 0.6f}, {cx, cy - 4}, *arrow, 1.4f);
    canvas.draw_line({cx + 3.2f, cy - 0.6f}, {cx, cy - 4}, *arrow, 1.4f);
  }
  {
    auto divider = p.grey(0.11f);
    QN_TRY(divider);
    canvas.draw_line({l.bx, l.top + 42}, {l.br, l.top + 42}, *divider, 0.8f);
  }

  float y = l.top + 48;
  std::vector<ChatChipHit> chips;
  if (chat.translate_mode) {
    QN_TRY(draw_chips(p, l, y, chat.translate_target, chips));
    // The chips are 17 high, and the body starts 5 below them.
    y += 22;
  }
  std::optional<assistant::MathResult> math;
  // Worked out afresh on each paint from the current input, so the preview follows the typing and
  // is gone once the input is no longer a formula.
  if (!chat.translate_mode && !trimmed_input.empty()) math = assistant::evaluate(chat.chat_input);
  // A formula being typed takes the body even while the assistant is busy or an answer is there;
  // those come back when the input stops being one.
  if (math) {
    QN_TRY(draw_math_preview(p, l, y, *math));
  } else if (v.busy) {
    QN_TRY(draw_waiting(p, l, y, v, pal, phi));
  } else if (v.answer.empty()) {
    QN_TRY(draw_intro(p, l, y, chat, v));
  } else {
    QN_TRY(draw_answer(p, l, y, v, chat.translate_mode, now));
  }

  const Toolbar t = toolbar(l, chat.translate_mode);
  QN_TRY(draw_toolbar(p, t, chat, v));
  QN_TRY(draw_status_and_pills(p, l, t, chat, v, now));

  // Presses are tested against these rectangles until the next settled paint replaces them.
  if (l.settled) {
    ChatPageHits& h = chat.hits;
    h.input_box = {l.x0 + 50, l.top + 8, l.input_end, l.top + 38};
    h.screen = t.capture;
    h.translate_toggle = t.translate;
    h.web_toggle = t.web;
    h.submit = send;
    h.copy = {l.x1 - 117, l.bb, l.x1 - 71, l.bb + 22};
    h.new_chat = {l.x1 - 66, l.bb, l.x1 - 16, l.bb + 22};
    // Outside translate mode the local list is empty, so this also clears chips left from an
    // earlier paint.
    chat.chat_chip_hits = std::move(chips);
  }
  return {};
}

gfx::Status ChatPage::paint(const NotchState& s, TextContext& text, gfx::Canvas& canvas, const PageArgs& args, float dx,
                            float alpha) {
  const gfx::Status painted = draw_chat_page(s, state_, text, canvas, args, dx, alpha);
  // The page asks for height only while it is the current page of the open panel: a paint off it
  // gives the height back, and only a settled paint on it asks again.
  const std::span<const app::PageKind> pages = args.frame.pages;
  // Runs after a failed paint as well, since the status is returned only below. The index is
  // checked against the list before it is used, because the page number may lie beyond this
  // frame's pages.
  if (!(s.expanded && s.page < pages.size() && pages[s.page] == app::PageKind::OrvexAi)) state_.extra_height = 0;
  return painted;
}

// The rectangles tested here come from the last settled paint. Returning true keeps the press from
// starting a swipe, so a control returns true even when it had nothing to do.
bool ChatPage::press(NotchState& s, const PagePress& p) {
  ChatPageState& chat = state_;
  const ChatPageHits& h = chat.hits;
  if (hit(h.screen, p.at)) {
    // The button works as a toggle: with a screenshot attached it returns the chat to ready
    // instead of capturing again.
    if (s.assistant->chat_snapshot().has_capture) {
      s.assistant->chat_set_ready();
    } else {
      s.assistant->chat_capture_screen();
    }
    focus_chat(s, chat);
    return true;
  }
  if (hit(h.translate_toggle, p.at)) {
    chat.translate_mode = !chat.translate_mode;
    focus_chat(s, chat);
    return true;
  }
  // The mode is tested as well as the rectangle because the stored hits may still be those painted
  // before translate mode was switched on; the chips below are guarded the same way.
  if (!chat.translate_mode && hit(h.web_toggle, p.at)) {
    chat.web_search = !chat.web_search;
    return true;
  }
  if (hit(h.submit, p.at)) {
    submit_chat(s, chat, p.config);
    return true;
  }
  if (hit(h.copy, p.at)) {
    std::string text;
    // Copies what the body shows: the translation in translate mode, otherwise the result of a
    // formula in the input, so "3x8" copies "24", and failing that the last answer.
    if (chat.translate_mode) {
      text = s.assistant->chat_snapshot().answer;
    } else if (auto math = assistant::evaluate(chat.chat_input)) {
      text = math->text;
    } else {
      text = chat_status_brief(*s.assistant);
    }
    if (!text.empty()) {
      copy_to_clipboard(p.clipboard, text);
      chat.copied_at = p.now;
    }
    return true;
  }
  if (hit(h.new_chat, p.at)) {
    s.assistant->chat_new_session();
    // Only the typed text is cleared here; translate mode, the chosen language and web search stay
    // as they were.
    chat.chat_input.clear();
    focus_chat(s, chat);
    return true;
  }
  if (chat.translate_mode) {
    for (const ChatChipHit& chip : chat.chat_chip_hits) {
      if (!hit(chip.rect, p.at)) continue;
      chat.translate_target = chip.index;
      focus_chat(s, chat);
      return true;
    }
  }
  if (hit(h.input_box, p.at)) {
    focus_chat(s, chat);
    return true;
  }
  return false;
}

void ChatPage::add_to_frame_key(const NotchState& s, FrameKey& k) const {
  const ChatPageState& c = state_;
  // The generation stands for everything the snapshot holds, which spares the key the full
  // question and answer.
  k.add(s.assistant->chat_generation());
  k.add(std::string_view(c.chat_input));
  k.add(c.chat_focused), k.add(c.translate_mode), k.add(c.translate_target), k.add(c.web_search);
  k.add(c.chat_scroll);
  k.add(c.copied_at.has_value());
}

bool ChatPage::wheel(NotchState& s, const app::WheelSums& wheel) {
  ChatPageState& chat = state_;
  const int32_t v = wheel.vertical;
  // Half a unit of tolerance at both ends absorbs rounding. At the top a turn upwards is not used,
  // and at the bottom a turn downwards is not, so the wheel then goes on to turn pages.
  const bool can_move = (v > 0 && chat.chat_scroll > 0.5f) || (v < 0 && chat.chat_scroll < chat.chat_scroll_max - 0.5f);
  if (!(v != 0 && chat.chat_scroll_max > 1 && chat.hits.scroll_area.hovered_by(s.pointer()) &&
        can_move))
    return false;
  // A turn down has a negative v and so raises the offset: one full notch moves the answer by
  // CHAT_SCROLL_PER_NOTCH, smaller turns by their share. The next line keeps the result within the
  // range.
  const float step = CHAT_SCROLL_PER_NOTCH * static_cast<float>(v) / WHEEL_UNITS_PER_NOTCH;
  chat.chat_scroll = std::fmin(chat.chat_scroll_max, std::fmax(0.0f, chat.chat_scroll - step));
  return true;
}

// Whether the chat has the focus is judged before the input, so what was typed in the tick of an
// Escape, after it, still arrives.
void ChatPage::keyboard(NotchState& s, PageKeys& keys) {
  ChatPageState& chat = state_;
  // Moving to another page ends the chat's focus. This has to come before `focused` is worked out,
  // so that a pending paste is given up in the same tick.
  if (!keys.current && chat.chat_focused) end_chat_focus(s, chat);
  const bool focused = keys.current && chat.chat_focused;
  // Called even without the focus, so that a paste does not linger, and before the new input,
  // which belongs behind whatever has been waiting.
  settle_paste(s, chat, keys, focused);
  if (!focused) return;
  apply_in_order(s, chat, keys, keys.input);
}

bool ChatPage::holds_keyboard(const NotchState&) const { return state_.chat_focused; }

void ChatPage::release_keyboard(NotchState& s) {
  // Does nothing unless the chat has the focus, so the window's activatable state is left alone
  // when the chat did not set it.
  if (state_.chat_focused) end_chat_focus(s, state_);
}

// Just the starting value: the web button later changes the page's own flag and not the
// configuration.
void ChatPage::set_up(const app::AppConfig& config) { state_.web_search = config.orvex_ai_web_search; }

// The page table must hold a ChatPage under this kind; the pointer from get is used without a null
// check.
ChatPage& chat_page(NotchState& state) { return *state.pages.get<ChatPage>(app::PageKind::OrvexAi); }
ChatPageState& chat_state(NotchState& state) { return chat_page(state).state(); }

void focus_chat(NotchState& s, ChatPageState& chat) {
  // After the overlay's tear-down has cleared hwnd, or in a state without a window, just the flag
  // is set.
  if (s.hwnd != nullptr) {
    focus_overlay(chat.chat_focused, *s.hwnd);
  } else {
    chat.chat_focused = true;
  }
}

void end_chat_focus(NotchState& s, ChatPageState& chat) {
  chat.chat_focused = false;
  // The window gives up being activatable together with the flag, so the two must be changed as a
  // pair.
  if (s.hwnd != nullptr) s.hwnd->set_activatable(false);
}

void submit_chat(NotchState& s, ChatPageState& chat, const app::AppConfig& c) {
  const assistant::QuickAction action{chat.chat_input, chat.translate_mode, chat.translate_target, chat.web_search};
  // The assistant decides whether the input is used up; if it does not ask for clearing, the text
  // stays for another try.
  if (s.assistant->chat_quick_action(action, c).clear_input) chat.chat_input.clear();
}

std::string chat_status_brief(const assistant::AssistantHandle& assistant) { return assistant.chat_snapshot().answer; }

void copy_to_clipboard(platform::Clipboard& clipboard, std::string_view text) { (void)clipboard.set_text(text); }

std::string paste_text(std::string_view clipboard_text) {
  const std::u16string units = utf8_to_utf16_lossy(clipboard_text);
  // Stops at the first NUL or at PASTE_MAX_UNITS, whichever comes first. Without a NUL the search
  // gives npos, so the limit applies, and substr copes with a limit beyond the end.
  const size_t n = std::min(units.find(u'\0'), PASTE_MAX_UNITS);
  return utf16_to_utf8(std::u16string_view(units).substr(0, n));
}

// Fits pasted text into the one-line input: each line break character becomes a space and other
// controls vanish without counting towards the limit. "a", CR, LF, "b", tab, "c" gives an a, two
// spaces and "bc". What exceeds CHAT_INPUT_MAX, counted with the text already there, is cut off.
void append_paste(std::string& chat_input, std::string_view text) {
  size_t count = character_count(chat_input);
  for (size_t pos = 0; auto c = decode_utf8(text, pos);) {
    if (count >= CHAT_INPUT_MAX) break;
    char32_t ch = *c;
    if (ch == U'\r' || ch == U'\n') {
      ch = U' ';
    } else if (is_chat_control(ch)) {
      continue;
    }
    append_utf8(chat_input, ch);
    ++count;
  }
}

void remove_last_character(std::string& chat_input) {
  if (chat_input.empty()) return;
  // Steps back over UTF-8 continuation bytes to the character's first byte. For "é", stored as C3
  // A9, it moves from A9 to C3 and erases both. A separate combining accent is removed on its own.
  size_t i = chat_input.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(chat_input[i]) & 0xC0) == 0x80) --i;
  chat_input.erase(i);
}

}  // namespace qn::notch
