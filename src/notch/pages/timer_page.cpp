/*
 * Draws the timer page and turns presses on it into timer actions. A paint picks the accent from
 * the timer's mode, makes its brushes from it, then draws the dial, the tabs, the time and the
 * buttons, recording each button's rectangle right after drawing it. The rectangles live in the
 * page's own state and are the only link between painting and pressing: a press looks its point up
 * there and hands the action to the clock module. The timer itself is only read while painting and
 * is changed on a press alone.
 */
#include "notch/pages/timer_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "base/numeric.h"
#include "clock/focus_timer.h"
#include "notch/paint.h"
#include "notch/palette.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

using clock::TimerMode;

// A point on the dial: t is the fraction of a turn from twelve o'clock, clockwise.
gfx::Point on_dial(float cx, float cy, float radius, float t) {
  // Subtracting a quarter turn puts t = 0 at the top; t = 0.25 gives angle 0, the rightmost point,
  // and since y grows downwards the turn runs clockwise.
  const float angle = 2 * std::numbers::pi_v<float> * t - std::numbers::pi_v<float> / 2;
  return {cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
}

// The brushes of one paint.
struct TimerBrushes {
  gfx::Brush main, dim, muted, accent, accent_soft, accent_edge, dark, veil7, veil12, veil14, tick_rest, track;
};

std::expected<TimerBrushes, gfx::Error> make_brushes(gfx::Canvas& canvas, Rgb accent, float a) {
  const float l = clamp01(a);
  // The clamp comes after the product, so a fade slightly outside 0..1 still gives a valid alpha
  // for each brush.
  auto at = [&](Rgb c, float f) { return at_alpha(c, clamp01(f)); };
  auto made = solid_brushes<12>(
      canvas, {at(palette::SNOW, l), at(palette::STEEL, l), at(palette::SLATE, l), at(accent, l), at(accent, 0.18f * a),
               at(accent, 0.52f * a), at(palette::INK, l), at(palette::WHITE, 0.07f * a), at(palette::WHITE, 0.12f * a),
               at(palette::WHITE, 0.14f * a), at(palette::WHITE, 0.16f * a), at(palette::WHITE, 0.10f * a)});
  QN_TRY(made);
  // The brushes are matched by position alone: the colours above, these names and the members of
  // TimerBrushes must keep one order. All twelve have the same type, so a swapped pair would still
  // compile and only show as wrong colours.
  auto& [main, dim, muted, acc, soft, edge, dark, veil7, veil12, veil14, rest, track] = *made;
  return TimerBrushes{main, dim, muted, acc, soft, edge, dark, veil7, veil12, veil14, rest, track};
}

// A text laid out in its box and drawn where `place` puts it.
template <class Place>
gfx::Status draw_label(TextContext& texts, gfx::Canvas& canvas, std::string_view text, std::string_view family,
                       float size, uint32_t weight, float box_w, float box_h, const gfx::Brush& brush, Place place) {
  // The measured size is of use only to `place`, so it is dropped here and just success or the
  // error goes on.
  QN_TRY(draw_text_placed(canvas, texts, text, family, size, weight, box_w, box_h, brush, place));
  return {};
}

// The dial: backlight, halo, ticks, track, arc, end dot, value and label.
gfx::Status draw_dial(const NotchState& s, TextContext& texts, gfx::Canvas& canvas, const TimerBrushes& b, Rgb accent,
                      float left, float top, float right, float bottom, float cy, float a, float w) {
  const clock::FocusTimer& timer = s.timer;
  const float cx = left + 72;
  const float p = clock::timer_progress(timer);

  // w swings between 0 and 1, so at full fade the backlight's centre breathes between alpha 0.14
  // and 0.20.
  const float h = clamp01((0.06f * w + 0.14f) * a), i = clamp01(0.03f * a);
  // A backlight that cannot be made is only left out.
  if (auto glow = canvas.create_radial_gradient(
          {{left + 74, cy + 4}, 110, 90, {{0, at_alpha(accent, h)}, {0.65f, at_alpha(accent, i)}, {1, {0, 0, 0, 0}}}}))
    canvas.fill_rect({left, top, right, bottom}, *glow);

  if (timer.running) {
    // Unlike the backlight, a halo brush that cannot be made ends the paint with its error.
    auto halo = solid(canvas, accent, clamp01((0.12f + 0.08f * w) * a));
    QN_TRY(halo);
    // The radius runs from 37 to 39.5, so at its widest the halo just reaches the outer ends of
    // the ticks.
    const float r = 37 + 2.5f * w;
    canvas.fill_ellipse({cx, cy}, r, r, *halo);
  }
  for (int k = 0; k < 24; ++k) {
    const float t = static_cast<float>(k) / 24;
    // The ticks at 0, 6, 12 and 18 mark the quarters, and are longer and thicker.
    const bool major = k % 6 == 0;
    // Both ends count as reached: at p = 0 the top tick is already lit, and at p = 0.5 ticks 0 to
    // 12 are.
    canvas.draw_line(on_dial(cx, cy, major ? 34.5f : 36.5f, t), on_dial(cx, cy, 39.5f, t),
                     t <= p ? b.accent : b.tick_rest, major ? 1.4f : 0.9f);
  }
  canvas.stroke_ellipse({cx, cy}, 43, 43, b.track, 4.2f);
  // The arc is made of straight pieces of 1/64 turn, and the clamp holds it to one full turn. p =
  // 0.3 gives 19.2, so 19 pieces are drawn.
  const int segments = std::clamp(saturate_round<int32_t>(64.0 * static_cast<double>(p)), 0, 64);
  for (int j = 0; j < segments; ++j) {
    canvas.draw_line(on_dial(cx, cy, 43, static_cast<float>(j) / 64),
                     on_dial(cx, cy, 43, static_cast<float>(j + 1) / 64), b.accent, 4.5f);
  }
  // The dot sits at the exact p and not at the end of the last piece. Rounding leaves the two at
  // most half a piece apart, about 2.1 px on this radius, which the dot's 3.6 px cover.
  canvas.fill_ellipse(on_dial(cx, cy, 43, p), 3.6f, 3.6f, b.main);

  std::string value;
  if (timer.mode == TimerMode::Stopwatch) {
    value = timer.running ? "LIVE" : "00s";
  } else {
    value = fmt::format("{}%", saturate_round<uint32_t>(100.0 * static_cast<double>(p)));
  }
  QN_TRY(draw_label(texts, canvas, value, "Geist Mono", 13.5f, 700, 64, 18, b.main, [&](TextExtent e) {
    return gfx::Point{cx - e.width / 2, cy - 12};
  }));
  // The remainder keeps the index within the three labels whatever value the mode holds.
  return draw_label(texts, canvas, clock::TIMER_MODE_LABELS[static_cast<size_t>(timer.mode) % 3], "Geist", 8.5f, 600,
                    64, 12, b.accent, [&](TextExtent e) {
                      return gfx::Point{cx - e.width / 2, cy + 5};
                    });
}

// A round button with a glyph: the minute buttons and the five-minute buttons.
struct RoundButton {
  Rect rect;
  const char* label;
  float radius;
  float stroke;
};

}  // namespace

// A break changes the colour in focus mode only. The values equal GREEN, BREAK_BLUE,
// COUNTDOWN_AMBER and STOPWATCH_VIOLET of the palette but are written out here, so a change of
// shade has to be made in both places to keep them equal.
Rgb timer_accent(const clock::FocusTimer& timer) {
  switch (timer.mode) {
    case TimerMode::Focus:
      return timer.on_break ? Rgb{0.36f, 0.76f, 1.0f} : Rgb{0.2f, 0.89f, 0.55f};
    case TimerMode::Countdown:
      return {1.0f, 0.72f, 0.28f};
    case TimerMode::Stopwatch:
      return {0.64f, 0.52f, 1.0f};
  }
  // Reached only by a mode outside the enum's three, which gets the focus green.
  return {0.2f, 0.89f, 0.55f};
}

gfx::Status draw_timer_page(const NotchState& s, PaintOut<TimerPageHits> out, gfx::Canvas& canvas,
                            const NotchGeometry& g, float dx, float a) {
  TextContext& texts = out.text;
  TimerPageHits& hits = out.kept;
  // Cleared before anything can fail or return, so a sliding page, or a button this paint does not
  // reach, keeps no rectangle from an earlier frame.
  hits = {};
  const bool settled = std::fabs(dx) < 4;
  auto keep = [&](Rect& slot, const Rect& r) {
    if (settled) slot = r;
  };

  const clock::FocusTimer& timer = s.timer;
  const bool stopwatch = timer.mode == TimerMode::Stopwatch;
  const Rgb accent = timer_accent(timer);
  const float w = std::sin(0.9f * s.wave_phase) * 0.5f + 0.5f;
  const float L = g.left + dx, T = g.top, R = g.right + dx, B = g.bottom;
  const float cy = (T + B - 11) / 2;
  // The right column runs from K to E. In a box 400 px wide W is 246; below 314 px the floor of
  // 160 takes over, and what is sized from W stops shrinking with the box.
  const float K = L + 136, E = R - 18, W = std::fmax(E - K, 160.0f);

  auto brushes = make_brushes(canvas, accent, a);
  QN_TRY(brushes);
  const TimerBrushes& b = *brushes;
  QN_TRY(draw_dial(s, texts, canvas, b, accent, L, T, R, B, cy, a, w));

  // The tabs of the three modes.
  canvas.fill_rounded_rect({K, T + 13, E, T + 35}, 11, 11, b.veil7);
  canvas.stroke_rounded_rect({K, T + 13, E, T + 35}, 11, 11, b.veil12, 0.75f);
  // The 4 px are the 2 px inset at either end of the frame; W = 246 gives tabs of about 80.7 px.
  const float tb = (W - 4) / 3;
  // The slots must follow the numeric order of TimerMode, because the loop index serves as mode,
  // label and slot alike.
  Rect* tab_slots[3] = {&hits.mode_focus, &hits.mode_countdown, &hits.mode_stopwatch};
  for (int i = 0; i < 3; ++i) {
    const float x0 = K + 2 + static_cast<float>(i) * tb;
    const Rect tab{x0, T + 15, x0 + tb, T + 33};
    const bool current = static_cast<int>(timer.mode) == i;
    if (current) canvas.fill_rounded_rect(tab, 9, 9, b.accent_soft);
    QN_TRY(draw_label(texts, canvas, clock::TIMER_MODE_LABELS[i], "Geist", 10, 600, tb, 14,
                      current ? b.accent : b.muted, [&](TextExtent e) {
                        return gfx::Point{x0 + (tb - e.width) / 2, T + 13 + (22 - e.height) / 2 - 0.5f};
                      }));
    keep(*tab_slots[i], tab);
  }

  QN_TRY(draw_label(texts, canvas, clock::timer_text(timer), "Geist Mono", 34, 700, 175, 42, b.main, [&](TextExtent) {
    return gfx::Point{K, T + 48};
  }));

  // Both kinds of round button centre their label 11 px below their top edge, 1 px above the
  // middle of the minute buttons and on the row's line for the five-minute ones.
  auto draw_round = [&](const RoundButton& button, std::string_view family, float size, uint32_t weight, float box_h,
                        const gfx::Brush& idle_text) -> gfx::Status {
    const Rect& r = button.rect;
    // Hover is tested against the rectangle being drawn, not the kept one, so it also shows while
    // the page slides.
    const bool over = r.hovered_by(s.pointer());
    canvas.fill_rounded_rect(r, button.radius, button.radius, over ? b.accent_soft : b.veil7);
    canvas.stroke_rounded_rect(r, button.radius, button.radius, over ? b.accent_edge : b.veil12, button.stroke);
    const float bw = r.right - r.left;
    return draw_label(texts, canvas, button.label, family, size, weight, bw, box_h, over ? b.accent : idle_text,
                      [&](TextExtent e) {
                        return gfx::Point{r.left + (bw - e.width) / 2, r.top + 11 - e.height / 2};
                      });
  };

  // A stopwatch gets no minute buttons, and their slots stay as the clearing left them.
  if (!stopwatch) {
    const RoundButton minus{{E - 54, T + 57, E - 30, T + 81}, "\u2212", 12, 0.85f};
    const RoundButton plus{{E - 24, T + 57, E, T + 81}, "+", 12, 0.85f};
    QN_TRY(draw_round(minus, "Geist", 14, 700, 24, b.main));
    keep(hits.minus_1, minus.rect);
    QN_TRY(draw_round(plus, "Geist", 14, 700, 24, b.main));
    keep(hits.plus_1, plus.rect);
  }

  // The action row.
  const float y0 = B - 50, y1 = B - 25;
  // In stopwatch mode the two buttons share the whole row: the widths add up to W - 8, and with
  // the 6 px gap between them the row ends 2 px short of W. Otherwise they are fixed, leaving the
  // rest to the five-minute buttons.
  const float sw = stopwatch ? 0.62f * (W - 8) : 68, rw = stopwatch ? 0.38f * (W - 8) : 52;
  auto row_label_at = [&](float left, float width) {
    // Centres the label at y0 + 12, the same line the five-minute labels get from their top edge,
    // y0 + 1, plus 11.
    return [=](TextExtent e) { return gfx::Point{left + (width - e.width) / 2, y0 + (25 - e.height) / 2 - 0.5f}; };
  };
  const Rect start{K, y0, K + sw, y1};
  canvas.fill_rounded_rect(start, 12, 12, b.accent);
  QN_TRY(draw_label(texts, canvas, timer.running ? "Jeda" : "Mulai", "Geist", 10.5f, 700, sw, 14, b.dark,
                    row_label_at(K, sw)));
  keep(hits.start, start);
  const Rect reset{K + sw + 6, y0, K + sw + 6 + rw, y1};
  canvas.fill_rounded_rect(reset, 12, 12, reset.hovered_by(s.pointer()) ? b.veil14 : b.veil7);
  QN_TRY(draw_label(texts, canvas, "Reset", "Geist", 10.5f, 700, rw, 14, b.main, row_label_at(reset.left, rw)));
  keep(hits.reset, reset);

  if (!stopwatch) {
    const float x = reset.right + 8, room = std::fmax(E - x, 0.0f);
    // With the fixed widths x is K + 134, so a 400 px box leaves 112 px and two buttons of 53.5 px
    // with 5 px between. Under 72 px both are left out rather than squeezed; from 117 px on they
    // stay at 56 px.
    if (room >= 72) {
      const float bw = std::fmin((room - 5) / 2, 56.0f);
      const RoundButton minus5{{x, y0 + 1, x + bw, y1 - 1}, "-5m", 8, 0.75f};
      const RoundButton plus5{{x + bw + 5, y0 + 1, x + 2 * bw + 5, y1 - 1}, "+5m", 8, 0.75f};
      QN_TRY(draw_round(minus5, "Geist Mono", 9, 600, 12, b.dim));
      keep(hits.minus_5, minus5.rect);
      QN_TRY(draw_round(plus5, "Geist Mono", 9, 600, 12, b.dim));
      keep(hits.plus_5, plus5.rect);
    }
  }
  return {};
}

gfx::Status TimerPage::paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args,
                             float dx, float alpha) {
  return draw_timer_page(state, {text, state_.hits}, canvas, args.g, dx, alpha);
}

std::optional<clock::TimerAction> timer_action_at(const TimerPageHits& h, gfx::Point at) {
  using clock::TimerAction;
  // The pairs refer to the rectangles in `h` without copying them. The first match wins, which
  // matters where tabs touch: a press exactly on the edge shared by the first two selects focus.
  const std::pair<const Rect&, TimerAction> buttons[] = {{h.mode_focus, TimerAction::SelectFocus},
                                                         {h.mode_countdown, TimerAction::SelectCountdown},
                                                         {h.mode_stopwatch, TimerAction::SelectStopwatch},
                                                         {h.start, TimerAction::StartPause},
                                                         {h.reset, TimerAction::Reset},
                                                         {h.minus_1, TimerAction::Minus1},
                                                         {h.plus_1, TimerAction::Plus1},
                                                         {h.minus_5, TimerAction::Minus5},
                                                         {h.plus_5, TimerAction::Plus5}};
  for (const auto& [rect, action] : buttons)
    if (rect.contains(at)) return action;
  return std::nullopt;
}

bool TimerPage::press(NotchState& state, const PagePress& press) {
  const std::optional<clock::TimerAction> action = timer_action_at(state_.hits, press.at);
  // A press that meets no button leaves the timer untouched and is reported as not handled.
  if (!action) return false;
  clock::apply_timer_action(state.timer, *action, press.now);
  return true;
}

TimerPageState& timer_page_state(NotchState& state) {
  // The result is dereferenced as it comes, so the table must already hold a TimerPage under this
  // kind.
  return state.pages.get<TimerPage>(app::PageKind::Timer)->state();
}

}  // namespace qn::notch
