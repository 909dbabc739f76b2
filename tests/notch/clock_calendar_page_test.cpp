// The clock-and-calendar page on the recording canvas: the month grid, today and the holidays,
// the left column's lines, the paging rectangles and presses, and the month arithmetic.
#include "notch/pages/clock_calendar_page.h"

#include <gtest/gtest.h>

#include <limits>

#include "clock/holiday_service.h"
#include "gfx/recording_canvas.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "painter_support.h"

namespace qn::notch {
namespace {

using gfx::OpKind;
using testing::expect_color;
using testing::expect_rect;

// Draws the page on a canvas that records its operations, then checks the texts, colours and
// positions found there. The holiday service has no worker behind it: the test publishes holiday
// lists itself and reads the years the page asks for from the channel's other end. Month offset
// and paging rectangles live in the page's state inside `NotchState`, so they carry over from one
// paint or press to the next. The last tests need no canvas and check the month arithmetic and the
// limit of the offset.
class CalendarPage : public ::testing::Test {
 protected:
  void SetUp() override {
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    auto [tx, rx] = unbounded_channel<int32_t>();
    years.emplace(std::move(rx));
    state.holidays = std::make_unique<clock::WorkerHolidayService>(std::move(tx), holidays, clock);
    // A separate state with its spring at 1 gives the open panel's geometry; the state under test
    // keeps its own spring.
    NotchState open;
    open.expand_spring.value = 1;
    g = notch_geometry(open, app::AppConfig{});
    ASSERT_TRUE(canvas.begin_draw());
  }
  void store(int32_t year, std::vector<clock::Holiday> list) {
    holidays->state.write([&](clock::HolidayState& s) { s[year] = std::move(list); });
    // The generation goes up only after the list is written, so whoever sees the new number finds
    // the list in place.
    holidays->generation.fetch_add(1);
  }
  void paint(clock::LocalDateTime today, float dx = 0, bool clock_24h = true) {
    // Without the reset, texts and discs of an earlier paint would still be found by the searches.
    canvas.reset();
    ASSERT_TRUE(draw(today, dx, clock_24h));
  }
  // Returns the status instead of asserting on it, so a test can also expect the drawing to fail.
  gfx::Status draw(clock::LocalDateTime today, float dx = 0, bool clock_24h = true) {
    CalendarPageState& page = calendar_page_state(state);
    return draw_clock_calendar_page(state, {state.text, page.hits}, page.month_offset, canvas,
                                    testing::PageFrame(g, today, clock_24h, power), dx, 1);
  }
  // The day numbers of the grid: every text after the header and the seven weekday initials.
  std::vector<gfx::RecordedOp> cells(std::string_view header) const {
    const auto texts = canvas.ops_of(OpKind::DrawText);
    auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& op) { return op.text == header; });
    EXPECT_NE(it, texts.end()) << header;
    // Eight texts are skipped, the header and seven initials, and the rest to the end counts as
    // days, so the grid must be the last text drawn. A missing header gives an empty list, which
    // the callers' size check stops before they index it.
    if (it == texts.end() || texts.end() - it < 8) return {};
    return {it + 8, texts.end()};
  }
  // Empties the channel, so a second call returns only the years asked since the first.
  std::vector<int32_t> years_asked() {
    std::vector<int32_t> out;
    while (auto y = years->try_recv()) out.push_back(*y);
    return out;
  }

  NotchState state;
  gfx::RecordingCanvas canvas;
  NotchGeometry g;
  app::PowerReading power;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<clock::PublishedHolidays> holidays = std::make_shared<clock::PublishedHolidays>();
  std::optional<Receiver<int32_t>> years;
};

// The fourth field is the weekday, with 1 for Monday; the grid's first column depends on it, so it
// must agree with the date.
constexpr clock::LocalDateTime AUGUST_17_2026{2026, 8, 17, 1, 9, 41};  // a Monday

TEST_F(CalendarPage, AugustTwentyTwentySixHasSixRowsWithTodayAndTheHolidaysMarked) {
  store(2026, {{"Tahun Baru", 1, 1}, {"Hari Kemerdekaan", 8, 17}, {"Cuti Bersama", 8, 18}});
  paint(AUGUST_17_2026);
  const auto grid = cells("Agustus 2026");
  // Six days of July, 31 of August and five of September make 42 cells, or six rows.
  ASSERT_EQ(grid.size(), 42u);
  EXPECT_EQ(grid[0].text, "26");  // Saturday the 1st: six days of July first
  EXPECT_EQ(grid[5].text, "31");
  EXPECT_EQ(grid[6].text, "1");
  EXPECT_EQ(grid[36].text, "31");
  EXPECT_EQ(grid[41].text, "5");

  // The grid starts 180 from the left edge and ends 18 before the right one, which leaves the
  // width less 198 for seven columns.
  const float cw = (g.right - g.left - 198) / 7;
  const float GL = g.left + 180, GT = g.top + 45;
  const float rh = std::clamp((g.bottom - 22 - GT) / 6, 15.5f, 20.5f);
  // Today (cell 22: row 3, Monday) sits on the green disc in the dark colour.
  const float cx = GL + cw + cw / 2, cy = GT + 3 * rh + rh / 2;
  // Six leading cells plus 16 earlier days put the 17th at index 22, which is 3 * 7 + 1: row 3,
  // column 1, counted from 0.
  const auto& today = grid[22];
  EXPECT_EQ(today.text, "17");
  expect_color(today.color, 0.04f, 0.04f, 0.04f, 1);
  const auto discs = canvas.ops_of(OpKind::FillEllipse);
  // The radius tells the ellipses apart: 8.5 is today's disc, 1.6 a holiday's dot.
  auto disc = std::find_if(discs.begin(), discs.end(), [](const auto& op) { return op.radius_x == 8.5f; });
  ASSERT_NE(disc, discs.end());
  EXPECT_NEAR(disc->center.x, cx, 1e-3);
  EXPECT_NEAR(disc->center.y, cy, 1e-3);
  expect_color(disc->color, 0.2f, 0.89f, 0.55f, 1);
  // The other holiday is red with a dot below it; today, though a holiday, has no dot.
  expect_color(grid[23].color, 1.0f, 0.38f, 0.38f, 1);
  std::vector<gfx::Point> dots;
  for (const auto& op : discs)
    if (op.radius_x == 1.6f) dots.push_back(op.center);
  // Two holidays fall in this grid, but only the 18th gets a dot, one column to the right of
  // today.
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_NEAR(dots[0].x, cx + cw, 1e-3);
  EXPECT_NEAR(dots[0].y, cy + 7.2f, 1e-3);
  // Days of the month in main, the neighbours' dim.
  expect_color(grid[6].color, 0.96f, 0.96f, 0.98f, 1);
  expect_color(grid[0].color, 0.32f, 0.32f, 0.35f, 1);

  // The next holiday under the date, with its red mark.
  const auto* line = canvas.find_text("17 Agu · Hari Kemerdekaan");
  // A holiday today still counts as the next one: the line names the 17th, not the 18th.
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->origin.x, g.left + 28);
  EXPECT_TRUE(years_asked().empty()) << "a year held is not asked again";
}

TEST_F(CalendarPage, FebruaryTwentyTwentySixHasFiveRows) {
  paint({2026, 2, 10, 2, 12, 0});
  const auto grid = cells("Februari 2026");
  // February 2026 starts on a Sunday and would fill just four rows; the fifth row holds the first
  // week of March.
  ASSERT_EQ(grid.size(), 35u);
  EXPECT_EQ(grid[0].text, "1");
  EXPECT_EQ(grid[27].text, "28");
  EXPECT_EQ(grid[28].text, "1");
  // With no list held for 2026, painting asks for that year, once.
  EXPECT_EQ(years_asked(), (std::vector<int32_t>{2026}));
  EXPECT_EQ(canvas.find_text("17 Agu · Hari Kemerdekaan"), nullptr) << "no holidays held: no line";
}

TEST_F(CalendarPage, TheLeadingCellsEndTheMonthBefore) {
  struct Case {
    clock::LocalDateTime today;
    int32_t offset;
    const char* header;
    std::vector<std::string> leading;
    size_t cells;
  };
  // The row count follows from leading days plus month length: 5 + 31 = 36 needs 42 cells, while 3
  // + 31 = 34 fits in 35.
  const Case cases[] = {
      {{2024, 3, 1, 5, 9, 0}, 0, "Maret 2024", {"25", "26", "27", "28", "29"}, 42},  // leap February
      {{2023, 3, 1, 3, 9, 0}, 0, "Maret 2023", {"26", "27", "28"}, 35},
      {{2025, 11, 3, 1, 9, 0}, 0, "November 2025", {"26", "27", "28", "29", "30", "31"}, 42},
      {{2026, 1, 5, 1, 9, 0}, -1, "Desember 2025", {"30"}, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    calendar_page_state(state).month_offset = c.offset;
    paint(c.today);
    const auto grid = cells(c.header);
    ASSERT_EQ(grid.size(), c.cells);
    for (size_t i = 0; i < c.leading.size(); ++i) EXPECT_EQ(grid[i].text, c.leading[i]);
    // The 1st right after the listed days shows that none is missing from the case.
    EXPECT_EQ(grid[c.leading.size()].text, "1");
  }
}

TEST_F(CalendarPage, PagingBackFromJanuaryShowsDecemberAndAsksForItsYear) {
  const clock::LocalDateTime january{2026, 1, 5, 1, 9, 41};
  paint(january);
  (void)years_asked();
  ClockCalendarPage& page = *state.pages.get<ClockCalendarPage>(app::PageKind::ClockCalendar);
  testing::PressKit kit;
  // Read after a paint, since the rectangles are empty until then.
  const Rect prev = calendar_page_state(state).hits.prev, next = calendar_page_state(state).hits.next;
  expect_rect(prev, g.right - 53, g.top + 10, g.right - 35, g.top + 28);
  expect_rect(next, g.right - 35, g.top + 10, g.right - 17, g.top + 28);

  EXPECT_TRUE(page.press(state, kit.at({(prev.left + prev.right) / 2, (prev.top + prev.bottom) / 2})));
  EXPECT_EQ(calendar_page_state(state).month_offset, -1);
  paint(january);
  EXPECT_NE(canvas.find_text("Desember 2025"), nullptr);
  // 2026 was asked for by the first paint and is not asked again, although no list has come for
  // it.
  EXPECT_EQ(years_asked(), (std::vector<int32_t>{2025}));
  // No today's disc in another month.
  for (const auto& op : canvas.ops_of(OpKind::FillEllipse)) EXPECT_NE(op.radius_x, 8.5f);

  // The shared edge counts as previous; beside both, the press is no control's.
  EXPECT_TRUE(page.press(state, kit.at({prev.right, prev.top})));
  EXPECT_EQ(calendar_page_state(state).month_offset, -2);
  EXPECT_TRUE(page.press(state, kit.at({next.right, next.bottom})));
  EXPECT_EQ(calendar_page_state(state).month_offset, -1);
  EXPECT_FALSE(page.press(state, kit.at({next.right + 0.5f, next.bottom})));
  EXPECT_EQ(calendar_page_state(state).month_offset, -1);
}

TEST_F(CalendarPage, TheRectanglesAreWrittenOnlyOnceThePageHasSettled) {
  // An offset of 2 is still too far to write the rectangles; 1.5 to the left is near enough, and
  // they are then stored shifted by it.
  paint(AUGUST_17_2026, 2.0f);
  EXPECT_EQ(calendar_page_state(state).hits.prev, Rect{});
  EXPECT_EQ(calendar_page_state(state).hits.next, Rect{});
  paint(AUGUST_17_2026, -1.5f);
  expect_rect(calendar_page_state(state).hits.prev, g.right - 1.5f - 53, g.top + 10, g.right - 1.5f - 35, g.top + 28);
  paint(AUGUST_17_2026, -40);  // sliding away: the last settled ones stay
  expect_rect(calendar_page_state(state).hits.prev, g.right - 1.5f - 53, g.top + 10, g.right - 1.5f - 35, g.top + 28);
}

TEST_F(CalendarPage, TheLeftColumnShowsOnlyTheBatteriesThereAre) {
  // A desktop without a battery but with a Bluetooth device: its line takes the laptop line's place.
  power = {true, 80, app::NO_LAPTOP_BATTERY, 0};
  paint(AUGUST_17_2026);
  const auto* bt = canvas.find_text("Bluetooth 80%");
  ASSERT_NE(bt, nullptr);
  const auto* date = canvas.find_text("Sen, 17 Agu 2026");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(bt->origin.x, g.left + 18);
  EXPECT_NEAR(bt->origin.y, date->origin.y + 22, 1e-3);  // T + 41 + ch against T + 19 + ch
  expect_color(bt->color, 0.55f, 0.76f, 1.0f, 1);

  power = {false, 0, 1, 64};
  paint(AUGUST_17_2026, 0, false);
  EXPECT_NE(canvas.find_text("Laptop 64% · Cas"), nullptr);
  EXPECT_NE(canvas.find_text("9:41 AM"), nullptr);
  // An absent device gets no line at all, not one with 0%.
  EXPECT_EQ(canvas.find_text("Bluetooth 0%"), nullptr);
}

TEST_F(CalendarPage, AFailingBrushEndsThePageWithItsError) {
  canvas.inject_failure(gfx::FailPoint::SolidBrush, 3);
  // Calls `draw` directly because `paint` would report the expected error as a failure.
  EXPECT_FALSE(draw(AUGUST_17_2026));
}

TEST(CalendarMonths, OffsetsCountIn64Bits) {
  EXPECT_EQ(shown_month(2026, 1, -1), (ShownMonth{2025, 12}));
  EXPECT_EQ(shown_month(2026, 8, 12), (ShownMonth{2027, 8}));
  // Counting months from 0, August is 7, and 7 - 20 = -13 has to round down to two years back,
  // leaving 11, December.
  EXPECT_EQ(shown_month(2026, 8, -20), (ShownMonth{2024, 12}));
  EXPECT_EQ(shown_month(0, 1, -1), (ShownMonth{-1, 12}));
  // The offset is 178956970 years and 7 months; from December the 7 months carry into one more
  // year and end in July. The year no longer fits in 32 bits.
  EXPECT_EQ(shown_month(std::numeric_limits<int32_t>::max(), 12, std::numeric_limits<int32_t>::max()),
            (ShownMonth{int64_t{std::numeric_limits<int32_t>::max()} + 178956971, 7}));
  EXPECT_EQ(shown_month(std::numeric_limits<int32_t>::min(), 1, std::numeric_limits<int32_t>::min()),
            (ShownMonth{int64_t{std::numeric_limits<int32_t>::min()} - 178956971, 5}));
  EXPECT_EQ(days_in_month(2024, 2), 29);
  // A century year is a leap year only when 400 divides it, so 1900 is not and 2000 is.
  EXPECT_EQ(days_in_month(1900, 2), 28);
  EXPECT_EQ(days_in_month(2000, 2), 29);
  EXPECT_EQ(days_in_month(2026, 4), 30);
}

TEST(CalendarMonths, TwelvePressesOnNextShowTheSameMonthAYearLater) {
  NotchState s;
  // The rectangle is filled by hand, so the presses need no paint.
  calendar_page_state(s).hits.next = {100, 10, 118, 28};
  ClockCalendarPage& page = *s.pages.get<ClockCalendarPage>(app::PageKind::ClockCalendar);
  testing::PressKit kit;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(page.press(s, kit.at({110, 20})));
  EXPECT_EQ(shown_month(2026, 8, calendar_page_state(s).month_offset), (ShownMonth{2027, 8}));
  calendar_page_state(s).month_offset = std::numeric_limits<int32_t>::max();
  // At the largest offset the press is still taken, but the offset stays where it is instead of
  // overflowing.
  EXPECT_TRUE(page.press(s, kit.at({110, 20})));
  EXPECT_EQ(calendar_page_state(s).month_offset, std::numeric_limits<int32_t>::max()) << "no wrap to the far past";
}

}  // namespace
}  // namespace qn::notch
