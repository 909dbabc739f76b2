// The Timer page on the recording canvas: the dial for each mode, the buttons and their hit
// rectangles, and presses through the timer's rules.
#include "notch/pages/timer_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "gfx/recording_canvas.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using testing::expect_color;
using testing::expect_rect;
using namespace std::chrono_literals;

// The page keeps its hit rectangles inside `state`, not on the canvas, so presses and hover checks
// work on whatever the last paint stored there. That is why most tests paint before they read a
// rectangle or aim at one.
class TimerPageTest : public ::testing::Test {
 protected:
  // The geometry comes from a separate state whose expand spring is set to 1, so `g` describes the
  // open notch while the `state` under test keeps its defaults. Drawing has to be begun here,
  // before the first paint.
  void SetUp() override {
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    NotchState open;
    open.expand_spring.value = 1;
    g = notch_geometry(open, app::AppConfig{});
    ASSERT_TRUE(canvas.begin_draw());
  }
  // Resetting the canvas first means that the recorded operations belong to this paint alone,
  // while the hit rectangles in `state` carry over from paint to paint. The assertion leaves only
  // this helper, so a failed draw is reported but the calling test runs on.
  void paint(float dx = 0, float a = 1) {
    canvas.reset();
    ASSERT_TRUE(draw_timer_page(state, {state.text, timer_page_state(state).hits}, canvas, g, dx, a));
  }
  // Stroke width is the key that tells the parts of the dial apart: 4.5 for arc segments, 1.4 for
  // major ticks, 0.9 for minor ones. The comparison is exact, so a width changed in the page must
  // be changed here too.
  std::vector<gfx::RecordedOp> lines(float width) const {
    std::vector<gfx::RecordedOp> out;
    for (const auto& op : canvas.ops_of(OpKind::DrawLine))
      if (op.stroke_width == width) out.push_back(op);
    return out;
  }
  // The order matters: the action test pairs these entries by index with its own list of actions.
  // The pointers lead into `state`, so writing through them changes what the page sees.
  std::vector<Rect*> all_hits() {
    TimerPageHits& h = timer_page_state(state).hits;
    return {&h.mode_focus, &h.mode_countdown, &h.mode_stopwatch, &h.start, &h.reset,
            &h.minus_1,    &h.plus_1,         &h.minus_5,        &h.plus_5};
  }
  static gfx::Point centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

  NotchState state;
  gfx::RecordingCanvas canvas;
  NotchGeometry g;
};

TEST_F(TimerPageTest, AFreshFocusPhaseIsAFullGreenDial) {
  paint();
  EXPECT_EQ(lines(4.5f).size(), 64u) << "a full arc";
  // 4 major and 20 minor ticks make 24 in all, and a full dial lights every one, so both groups
  // carry the accent at full opacity.
  const auto major = lines(1.4f), minor = lines(0.9f);
  ASSERT_EQ(major.size(), 4u);
  ASSERT_EQ(minor.size(), 20u);
  for (const auto& op : major) expect_color(op.color, 0.2f, 0.89f, 0.55f, 1);
  for (const auto& op : minor) expect_color(op.color, 0.2f, 0.89f, 0.55f, 1);
  for (const char* text :
       {"100%", "Fokus", "25:00", "Mulai", "Reset", "\u2212", "+", "-5m", "+5m", "Timer", "Stopwatch"})
    EXPECT_NE(canvas.find_text(text), nullptr) << text;
  // The label under the value in the accent; the current tab's label too.
  const auto texts = canvas.ops_of(OpKind::DrawText);
  // The label is picked by draw order, as the second text, because a tab can bear the same word
  // and a search by text could not say which of the two it found.
  expect_color(texts[1].color, 0.2f, 0.89f, 0.55f, 1);
  EXPECT_EQ(texts[1].text, "Fokus");
  // The first tick (twelve o'clock) runs straight up from radius 34.5 to 39.5.
  const float cx = g.left + 72, cy = (g.top + g.bottom - 11) / 2;
  EXPECT_NEAR(major[0].from.x, cx, 1e-4);
  EXPECT_NEAR(major[0].from.y, cy - 34.5f, 1e-4);
  EXPECT_NEAR(major[0].to.y, cy - 39.5f, 1e-4);
  // No halo while stopped.
  for (const auto& op : canvas.ops_of(OpKind::FillEllipse)) EXPECT_NE(op.radius_x, 37 + 2.5f * 0.5f);

  // K and E are the left and right edges of the control column. The tab strip has 2 px of padding
  // at each end, so three equal tabs share W - 4.
  const float K = g.left + 136, E = g.right - 18, W = E - K, tb = (W - 4) / 3;
  expect_rect(timer_page_state(state).hits.mode_focus, K + 2, g.top + 15, K + 2 + tb, g.top + 33);
  expect_rect(timer_page_state(state).hits.mode_stopwatch, K + 2 + 2 * tb, g.top + 15, K + 2 + 3 * tb, g.top + 33);
  expect_rect(timer_page_state(state).hits.minus_1, E - 54, g.top + 57, E - 30, g.top + 81);
  expect_rect(timer_page_state(state).hits.plus_1, E - 24, g.top + 57, E, g.top + 81);
  // Start is 68 wide, then a gap of 6, then Reset is 52 wide and ends at K + 126. The five-minute
  // buttons follow 8 px later, at K + 134.
  expect_rect(timer_page_state(state).hits.start, K, g.bottom - 50, K + 68, g.bottom - 25);
  expect_rect(timer_page_state(state).hits.reset, K + 74, g.bottom - 50, K + 126, g.bottom - 25);
  // The two five-minute buttons split what is left up to E, less the 5 px between them, and
  // neither grows beyond 56.
  const float x = K + 134, bw = std::fmin((E - x - 5) / 2, 56.0f);
  expect_rect(timer_page_state(state).hits.minus_5, x, g.bottom - 49, x + bw, g.bottom - 26);
  expect_rect(timer_page_state(state).hits.plus_5, x + bw + 5, g.bottom - 49, x + 2 * bw + 5, g.bottom - 26);
}

TEST_F(TimerPageTest, ACountdownAtItsLastSecondLightsOnlyTheFirstTick) {
  const Instant t0{};
  state.timer.mode = clock::TimerMode::Countdown;
  state.timer.duration = 300;
  clock::timer_toggle(state.timer, t0);
  // Half a second of 300 is left, so the fraction is 0.5 / 300 = 0.00167. Times 64 that is 0.107,
  // which rounds to no segment at all.
  clock::advance_focus_timer(state.timer, t0 + 299s + 500ms);
  state.wave_phase = 0;
  paint();
  EXPECT_EQ(lines(4.5f).size(), 0u) << "round(64 * 0.00167) segments";
  const auto major = lines(1.4f);
  expect_color(major[0].color, 1.0f, 0.72f, 0.28f, 1);  // tick 0 lights while p >= 0
  expect_color(major[1].color, 1, 1, 1, 0.16f);         // tick rest
  // The clock rounds the last half second up to 00:01, while the percentage, 0.17, rounds down to
  // 0%.
  EXPECT_NE(canvas.find_text("00:01"), nullptr);
  EXPECT_NE(canvas.find_text("Jeda"), nullptr);
  EXPECT_NE(canvas.find_text("0%"), nullptr);
  // The halo breathes while running: radius 37 + 2.5 w, w = 0.5 at phase 0.
  bool halo = false;
  // 38.25 has an exact binary form, so comparing floats with == is reliable here.
  for (const auto& op : canvas.ops_of(OpKind::FillEllipse)) halo |= op.radius_x == 38.25f;
  EXPECT_TRUE(halo);
}

TEST_F(TimerPageTest, TheStopwatchHasWideButtonsAndNoMinuteButtons) {
  state.timer.mode = clock::TimerMode::Stopwatch;
  state.timer.duration = 0;
  state.timer.elapsed = state.timer.accumulated = 12.3;  // paused
  // A leftover rectangle is planted so that the check below proves the paint clears the unused
  // buttons, not merely that it never writes them. A stale one would still take presses at a place
  // where nothing is drawn.
  timer_page_state(state).hits.minus_1 = {1, 1, 2, 2};   // from an earlier paint
  paint();
  for (const char* text : {"\u2212", "+", "-5m", "+5m"}) EXPECT_EQ(canvas.find_text(text), nullptr) << text;
  EXPECT_NE(canvas.find_text("00s"), nullptr);
  EXPECT_NE(canvas.find_text("00:12.3"), nullptr);
  for (Rect* r : {&timer_page_state(state).hits.minus_1, &timer_page_state(state).hits.plus_1,
                  &timer_page_state(state).hits.minus_5, &timer_page_state(state).hits.plus_5})
    EXPECT_EQ(*r, Rect{});
  const float K = g.left + 136, W = g.right - 18 - K;
  // Start and Reset share W - 8 in the ratio 0.62 to 0.38 with 6 px between them, so Reset ends at
  // K + W - 2. The wider tolerance absorbs rounding in these products.
  expect_rect(timer_page_state(state).hits.start, K, g.bottom - 50, K + 0.62f * (W - 8), g.bottom - 25, 1e-3f);
  expect_rect(timer_page_state(state).hits.reset, K + 0.62f * (W - 8) + 6, g.bottom - 50,
              K + 0.62f * (W - 8) + 6 + 0.38f * (W - 8), g.bottom - 25, 1e-3f);
  // Violet, and the arc shows the fraction of the running minute: 12.3 / 60 of 64 segments.
  EXPECT_EQ(lines(4.5f).size(), 13u);
  expect_color(lines(4.5f)[0].color, 0.64f, 0.52f, 1.0f, 1);

  state.timer.running = true;
  paint();
  EXPECT_NE(canvas.find_text("LIVE"), nullptr);
}

TEST_F(TimerPageTest, ABreakIsBlueAndStillCalledFokus) {
  state.timer.on_break = true;
  state.timer.duration = 300;
  paint();
  const auto texts = canvas.ops_of(OpKind::DrawText);
  EXPECT_EQ(texts[1].text, "Fokus");
  expect_color(texts[1].color, 0.36f, 0.76f, 1.0f, 1);
  EXPECT_NE(canvas.find_text("05:00"), nullptr);
}

TEST_F(TimerPageTest, ASlidingPageStoresNoRectangle) {
  paint();
  // The first paint filled all nine rectangles, so this one has something to clear. An offset of 5
  // counts as sliding and -3.9 does not, so the limit lies between those distances.
  paint(5);
  for (Rect* r : all_hits()) EXPECT_EQ(*r, Rect{});
  paint(-3.9f);
  for (Rect* r : all_hits()) EXPECT_NE(*r, Rect{});
}

TEST_F(TimerPageTest, HoveredButtonsLightInTheAccent) {
  paint();
  state.cursor_known = 1;
  // The cursor can only be aimed once the first paint has laid out the plus button; the second
  // paint then finds it hovered.
  state.cursor_pos = centre(timer_page_state(state).hits.plus_1);
  paint();
  const auto* plus = canvas.find_text("+");
  ASSERT_NE(plus, nullptr);
  expect_color(plus->color, 0.2f, 0.89f, 0.55f, 1);
  const auto* minus = canvas.find_text("\u2212");
  // The neighbour keeps its plain near-white, which shows that the accent goes to the hovered
  // button and not to the pair.
  expect_color(minus->color, 0.97f, 0.98f, 1.0f, 1);
}

TEST_F(TimerPageTest, ANarrowBoxKeepsTheColumnAndDropsTheFiveMinuteButtons) {
  g.right = g.left + 330;  // E - K = 176: the column stays, 42 px are left right of Reset
  paint();
  EXPECT_EQ(canvas.find_text("-5m"), nullptr);
  // With 42 px left, each button would get (42 - 5) / 2 = 18.5 px. They are dropped instead, and
  // the rectangles stored by an earlier paint must go with them.
  EXPECT_EQ(timer_page_state(state).hits.minus_5, Rect{});
  g.right = g.left + 250;  // E - K = 96: the tabs run past E, on a 160-pixel column
  paint();
  const float K = g.left + 136;
  // On the 160 px column a tab is (160 - 4) / 3 = 52 wide, so the third one ends at K + 158, well
  // past E at K + 96.
  expect_rect(timer_page_state(state).hits.mode_stopwatch, K + 2 + 2 * 52, g.top + 15, K + 2 + 3 * 52, g.top + 33);
}

TEST_F(TimerPageTest, PressesGoThroughTheTimersRules) {
  TimerPage& page = *state.pages.get<TimerPage>(app::PageKind::Timer);
  testing::PressKit kit;
  paint();
  const Instant t0{};
  EXPECT_TRUE(page.press(state, kit.at(centre(timer_page_state(state).hits.start), t0)));
  EXPECT_TRUE(state.timer.running);
  paint();
  EXPECT_NE(canvas.find_text("Jeda"), nullptr);
  // No paint follows this press, so the next one still aims at the rectangles of the paint above.
  // Choosing the countdown sets 300 seconds, and +5m then makes it 600.
  EXPECT_TRUE(page.press(state, kit.at(centre(timer_page_state(state).hits.mode_countdown), t0)));
  EXPECT_EQ(state.timer.mode, clock::TimerMode::Countdown);
  EXPECT_EQ(state.timer.duration, 300);
  EXPECT_TRUE(page.press(state, kit.at(centre(timer_page_state(state).hits.plus_5), t0)));
  EXPECT_EQ(state.timer.duration, 600);
  // Between the buttons: no control took it, the press starts a swipe.
  const Rect start = timer_page_state(state).hits.start, reset = timer_page_state(state).hits.reset;
  EXPECT_FALSE(page.press(state, kit.at({(start.right + reset.left) / 2, start.top + 5}, t0)));
  EXPECT_TRUE(page.lively());
}

// Each button asks for its own action; a press on an edge is on the button, one between buttons or
// at NaN on none.
TEST_F(TimerPageTest, EachButtonMapsToItsActionEdgesIncluded) {
  using clock::TimerAction;
  // Must stay in the same order as all_hits().
  const TimerAction in_order[] = {TimerAction::SelectFocus, TimerAction::SelectCountdown, TimerAction::SelectStopwatch,
                                  TimerAction::StartPause,  TimerAction::Reset,           TimerAction::Minus1,
                                  TimerAction::Plus1,       TimerAction::Minus5,          TimerAction::Plus5};
  const auto rects = all_hits();  // laid out in a row, 10 pixels apart
  // Each rectangle is 8 wide with a gap of 2: index 3, Start, covers 30 to 38 and Reset begins at
  // 40. One pixel past Start's right edge, 39, is therefore on no button.
  for (size_t i = 0; i < rects.size(); ++i) *rects[i] = {10.0f * static_cast<float>(i), 0, 10.0f * i + 8, 8};
  const TimerPageHits& hits = timer_page_state(state).hits;
  for (size_t i = 0; i < rects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(timer_action_at(hits, {rects[i]->left + 4, 4}), in_order[i]);
  }
  EXPECT_EQ(timer_action_at(hits, {hits.start.right, hits.start.bottom}), TimerAction::StartPause);
  EXPECT_EQ(timer_action_at(hits, {hits.start.right + 1, 4}), std::nullopt);
  // Any ordered comparison with NaN is false. A hit test that asks whether the point is inside
  // gives no button, whereas one that only rules out points outside would accept it.
  EXPECT_EQ(timer_action_at(hits, {std::numeric_limits<float>::quiet_NaN(), 4}), std::nullopt);
}

TEST_F(TimerPageTest, AFailingBrushOrLayoutEndsThePage) {
  canvas.inject_failure(gfx::FailPoint::SolidBrush, 4);
  EXPECT_FALSE(draw_timer_page(state, {state.text, timer_page_state(state).hits}, canvas, g, 0, 1));
  // A backlight that cannot be made is only left out.
  canvas.reset();
  canvas.inject_failure(gfx::FailPoint::Gradient);
  EXPECT_TRUE(draw_timer_page(state, {state.text, timer_page_state(state).hits}, canvas, g, 0, 1));
  // The count of zero shows that the backlight is the only filled rectangle on this page.
  EXPECT_EQ(canvas.count(OpKind::FillRect), 0);
}

}  // namespace
}  // namespace qn::notch
