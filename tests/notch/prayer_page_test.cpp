// The prayer page on the recording canvas: the part of the day and its scene, the loading and
// error lines, the schedule with the coming prayer marked, and the top row.
#include "notch/pages/prayer_page.h"

#include <gtest/gtest.h>

#include "gfx/recording_canvas.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using testing::expect_color;
using testing::expect_rect;

// A service that shows what the test puts in `state`.
class FixedPrayer final : public clock::PrayerService {
 public:
  // Starts as loading, so a test that sets nothing sees the page before any schedule has arrived.
  clock::PrayerState state = clock::PrayerLoading{};
  uint64_t published = 0;
  // Requests are ignored, so nothing but the test changes the state.
  void prayer_request(clock::CalendarDate, bool, std::string_view, std::string_view, uint32_t) override {}
  clock::PrayerState prayer_snapshot() const override { return state; }
  uint64_t generation() const override { return published; }
};

// The day is fixed to a Monday, which gives "Sen 5 Jan" in the expected texts; only the time
// varies.
clock::LocalDateTime at(uint16_t hour, uint16_t minute) { return {2026, 1, 5, 1, hour, minute}; }

// A test sets prayer->state, paints at a chosen time and looks through the recorded operations.
// The page's box g is worked out once, so expected positions are written relative to its edges.
class PrayerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    auto p = std::make_unique<FixedPrayer>();
    // The state owns the service after the move; this pointer lets the tests go on changing what
    // it shows.
    prayer = p.get();
    state.prayer = std::move(p);
    NotchState open;
    // A separate state with its spring at 1 gives the box of the fully open notch, and leaves the
    // state being painted as it was.
    open.expand_spring.value = 1;
    g = notch_geometry(open, app::AppConfig{});
    ASSERT_TRUE(canvas.begin_draw());
  }
  void paint(clock::LocalDateTime now, bool playing = false, float dx = 0) {
    canvas.reset();
    // The PageFrame is a temporary that lives until the end of this full expression, so the
    // arguments it hands over stay valid throughout the call.
    ASSERT_TRUE(draw_prayer_page(state, state.text, canvas, testing::PageFrame(g, now, true, {}, playing), dx, 1));
  }
  // The moon's disc: radius 8.5 in its gold.
  bool moon_drawn() const {
    // Other ellipses may be drawn as well, so the disc is picked out by its exact radius and
    // colour.
    for (const auto& op : canvas.ops_of(OpKind::FillEllipse))
      if (op.radius_x == 8.5f && op.color == gfx::Color{0.99f, 0.88f, 0.48f, 1}) return true;
    return false;
  }
  // The sun's core: radius 9.2.
  bool sun_drawn() const {
    for (const auto& op : canvas.ops_of(OpKind::FillEllipse))
      if (op.radius_x == 9.2f) return true;
    return false;
  }
  // The first rectangle filled with a linear gradient is taken as the sky. If there is none, the
  // result has no stops to index.
  gfx::LinearGradient sky() const {
    for (const auto& op : canvas.ops_of(OpKind::FillRect))
      if (op.brush && std::holds_alternative<gfx::LinearGradient>(op.brush->paint))
        return std::get<gfx::LinearGradient>(op.brush->paint);
    return {};
  }

  NotchState state;
  FixedPrayer* prayer = nullptr;
  gfx::RecordingCanvas canvas;
  NotchGeometry g;
};

// Without a schedule the clock hour alone decides: 17:59 still has the sun, 18:00 already has the
// moon.
TEST_F(PrayerPageTest, WhileLoadingTheHourChoosesTheSceneAndOneLineIsCentred) {
  paint(at(17, 59));
  EXPECT_TRUE(sun_drawn());
  EXPECT_FALSE(moon_drawn());
  const auto stops = sky().stops;
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].color, (gfx::Color{0.13f, 0.56f, 0.95f, 0.98f}));  // "Siang", as written, not premultiplied
  const auto* line = canvas.find_text("Memuat jadwal shalat...");
  ASSERT_NE(line, nullptr);
  // The line's box: 18 px in from both sides, from 35 below the top to 22 above the bottom, and at
  // least 50 high.
  const float x = g.left + 18, y = g.top + 35, w = g.right - 18 - x, h = std::fmax(g.bottom - 22 - y, 50.0f);
  // Laid out again with the same font and box, since the centred origin depends on the text's
  // measured extent.
  auto laid = lay_out(state.text, "Memuat jadwal shalat...", "Geist", 12.5f, 400, w, h);
  ASSERT_TRUE(laid);
  EXPECT_NEAR(line->origin.x, x + (w - laid->extent.width) / 2, 1e-3);
  EXPECT_NEAR(line->origin.y, y + (h - laid->extent.height) / 2, 1e-3);
  expect_color(line->color, 0.82f, 0.86f, 0.92f, 1);
  EXPECT_NE(canvas.find_text("17:59"), nullptr);
  EXPECT_NE(canvas.find_text("Sen 5 Jan"), nullptr);

  paint(at(18, 0));
  EXPECT_TRUE(moon_drawn());
  EXPECT_FALSE(sun_drawn());
  EXPECT_EQ(sky().stops[0].color, (gfx::Color{0.06f, 0.09f, 0.22f, 0.98f}));
}

TEST_F(PrayerPageTest, AnErrorShowsItsMessageOverTheSceneWithoutTheSchedule) {
  prayer->state = clock::PrayerError{"Gagal menghubungi Aladhan API"};
  paint(at(9, 41));
  // Comparing the whole list also rules out the place chip and any prayer name.
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"09:41", "Sen 5 Jan", "Gagal menghubungi Aladhan API"}));
}

TEST_F(PrayerPageTest, ThePartOfTheDayFollowsTheSchedule) {
  prayer->state = testing::bandung_schedule();
  struct Case {
    clock::LocalDateTime now;
    DayPeriod period;
  };
  // A part begins in the very minute of its prayer: 04:34 is night, 04:35 is morning. Dzuhur,
  // Ashar and Maghrib start the next three, and Isya starts none, so night runs from 17:58 to
  // Subuh.
  const Case cases[] = {
      {at(4, 34), DayPeriod::Night},   {at(4, 35), DayPeriod::Morning},    {at(11, 54), DayPeriod::Morning},
      {at(11, 55), DayPeriod::Midday}, {at(15, 14), DayPeriod::Afternoon}, {at(17, 57), DayPeriod::Afternoon},
      {at(17, 58), DayPeriod::Night},  {at(23, 0), DayPeriod::Night},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(day_period(prayer->state, c.now), c.period) << c.now.hour << ":" << c.now.minute;
  }
  // The chip's wording and the sun or moon must agree with the part of the day checked above.
  paint(at(11, 55));
  EXPECT_NE(canvas.find_text("Bandung · Siang"), nullptr);
  EXPECT_TRUE(sun_drawn());
  paint(at(17, 58));
  EXPECT_NE(canvas.find_text("Bandung · Malam"), nullptr);
  EXPECT_TRUE(moon_drawn());
}

TEST_F(PrayerPageTest, TheScheduleMarksTheComingPrayer) {
  prayer->state = testing::bandung_schedule();
  paint(at(15, 14));  // Ashar has just begun: Maghrib is next
  EXPECT_NE(canvas.find_text("Maghrib"), nullptr);
  const auto texts = canvas.texts();
  // Top row, chip, the coming prayer with its time and countdown, then the list.
  const std::vector<std::string> expected = {
      "15:14",  "Sen 5 Jan", "Bandung · Sore", "Maghrib", "17:58",   "dalam 2 j 44 m", "Subuh", "04:35",
      "Dzuhur", "11:55",     "Ashar",          "15:14",   "Maghrib", "17:58",          "Isya",  "19:09"};
  // Ashar's own minute counts as begun, so the countdown runs to Maghrib: 17:58 - 15:14 = 2 h 44
  // min. The list starts at index 6 with a name and a time per prayer, which puts Maghrib at 12
  // and 13.
  EXPECT_EQ(texts, expected);

  const float Lp = g.left, E = g.right - 18, B = g.bottom;
  // Five equal cells share the row, the first starting at Lp + 21. Maghrib is the fourth, hence
  // three cell widths further on.
  const float cw = (E - (Lp + 18) - 6) / 5, x0 = Lp + 21 + 3 * cw;
  const auto cells = canvas.ops_of(OpKind::StrokeRoundedRect);
  // The radius of 7.5 tells the mark from other outlined boxes.
  auto mark = std::find_if(cells.begin(), cells.end(), [](const auto& op) { return op.radius_x == 7.5f; });
  ASSERT_NE(mark, cells.end());
  // The mark is drawn 1 px inside its cell on the left and the right.
  expect_rect(mark->rect, x0 + 1, B - 56, x0 + cw - 1, B - 26);
  // Sore's accent at 0.55 a.
  expect_color(mark->color, 1.0f, 0.91f, 0.52f, 0.55f);
  const auto list_names = canvas.ops_of(OpKind::DrawText);
  expect_color(list_names[12].color, 0.97f, 0.98f, 1.0f, 1);  // "Maghrib" in the list: main
  expect_color(list_names[13].color, 1.0f, 0.91f, 0.52f, 1);  // its time in the accent
  expect_color(list_names[6].color, 0.64f, 0.70f, 0.80f, 1);  // "Subuh": tertiary

  // Progress 0 still shows a stub of 6 pixels with the dot at its end.
  const auto fills = canvas.ops_of(OpKind::FillRoundedRect);
  // The track has the same top but ends at Lp + 204, so that edge is used to leave it out.
  auto stub = std::find_if(fills.begin(), fills.end(),
                           [&](const auto& op) { return op.rect.top == g.top + 83 && op.rect.right != Lp + 204; });
  ASSERT_NE(stub, fills.end());
  // Now is exactly Ashar's time, so progress is 0; the 6 px stub runs from Lp + 18 to Lp + 24.
  EXPECT_FLOAT_EQ(stub->rect.right, Lp + 24);
}

TEST_F(PrayerPageTest, HoveringAnotherCellLightsItFaintly) {
  prayer->state = testing::bandung_schedule();
  const float Lp = g.left, E = g.right - 18, B = g.bottom;
  const float cw = (E - (Lp + 18) - 6) / 5;
  state.cursor_known = 1;
  // The middle of the first cell, and B - 40 lies within its height from B - 56 to B - 26.
  state.cursor_pos = {Lp + 21 + cw / 2, B - 40};  // over Subuh
  paint(at(15, 14));
  bool lit = false;
  // The highlight is white at alpha 0.1, premultiplied, and starts 1 px inside the cell, at Lp +
  // 22. The coming prayer is Maghrib, so its mark cannot be mistaken for this one.
  for (const auto& op : canvas.ops_of(OpKind::FillRoundedRect))
    lit |= op.radius_x == 7.5f && op.color == gfx::Color{0.1f, 0.1f, 0.1f, 0.1f} && op.rect.left == Lp + 22;
  EXPECT_TRUE(lit);
}

TEST_F(PrayerPageTest, PlayingMediaMovesTheClockLeftForTheBars) {
  paint(at(9, 41));
  const float x = canvas.find_text("09:41")->origin.x;
  paint(at(9, 41), true);
  // Comparing with the first paint keeps the check free of the clock's own width: playing shifts
  // it by 22 px.
  EXPECT_FLOAT_EQ(canvas.find_text("09:41")->origin.x, x - 22);
}

TEST_F(PrayerPageTest, TheTiltFollowsThePointerTheNearSkylineTwiceAsFar) {
  paint(at(9, 41));
  // Painted before the cursor is known, this is the picture without tilt from which the shifts are
  // measured.
  const auto still = canvas.ops_of(OpKind::FillRect);
  state.cursor_known = 1;
  state.cursor_pos = {g.right + 30, g.top};  // right edge and beyond: tilt x = 1
  paint(at(9, 41));
  const auto moved = canvas.ops_of(OpKind::FillRect);
  // Equal counts make it sound to compare by index: 0 is the sky, 1 the first far building, 13 the
  // first near one.
  ASSERT_EQ(still.size(), moved.size());
  // After the sky: 12 far buildings, then 10 near ones.
  EXPECT_FLOAT_EQ(moved[1].rect.left - still[1].rect.left, 3);
  EXPECT_FLOAT_EQ(moved[13].rect.left - still[13].rect.left, 6);
}

TEST_F(PrayerPageTest, ANewPublishChangesTheFrameKey) {
  PrayerPage page;
  FrameKey before, after;
  page.add_to_frame_key(state, before);
  prayer->published = 1;
  page.add_to_frame_key(state, after);
  // Both keys start empty and get the same state apart from the service's generation, 0 and then
  // 1, so that number alone has to make them differ.
  EXPECT_NE(before.value(), after.value());
}

TEST_F(PrayerPageTest, AFailingGradientIsSkippedAFailingBrushEndsThePage) {
  canvas.inject_failure(gfx::FailPoint::Gradient);
  // Called directly, because paint asserts success and resets the canvas first. A missing gradient
  // costs only its own fill, so the page still reports success.
  EXPECT_TRUE(draw_prayer_page(state, state.text, canvas, testing::PageFrame(g, at(9, 41)), 0, 1));
  canvas.reset();
  canvas.inject_failure(gfx::FailPoint::SolidBrush);
  // A solid brush that cannot be made is not skipped: the error reaches the caller.
  EXPECT_FALSE(draw_prayer_page(state, state.text, canvas, testing::PageFrame(g, at(9, 41)), 0, 1));
}

}  // namespace
}  // namespace qn::notch
