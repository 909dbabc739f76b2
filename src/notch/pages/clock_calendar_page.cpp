/*
 * Draws a clock column beside a month grid and pages the grid by an offset counted from today's
 * month. Each paint turns that offset into a year and month, asks the holiday service for the year
 * and fills five or six weeks, with the neighbouring months' days dimmed. Near rest it also stores
 * the chevrons' rectangles, which a later press is tested against. A press changes only the
 * offset, and closing the panel sets it back to zero.
 */
#include "notch/pages/clock_calendar_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/numeric.h"
#include "notch/icons.h"
#include "notch/paint.h"
#include "notch/palette.h"
#include "notch/state.h"

namespace qn::notch {
namespace {

// Months count from 1; a value outside 1 to 12 gives empty text instead of an index outside the
// table.
const char* month_abbreviation(uint16_t month) {
  return month >= 1 && month <= 12 ? clock::MONTH_ABBREVIATIONS[month - 1] : "";
}

// The year as the holiday service and the weekday rule take it; only an absurd offset leaves the range.
int32_t narrow_year(int64_t year) { return saturate_cast<int32_t>(static_cast<double>(year)); }

// Made once per paint and shared by the clock column and the grid.
struct CalendarBrushes {
  gfx::Brush main, secondary, dim, red, today_disc, today_number;
};

// The left column: clock, date, next holiday, batteries and the divider.
gfx::Status draw_clock_column(const NotchState& s, TextContext& texts, gfx::Canvas& canvas, const CalendarBrushes& b,
                              bool clock_24h, const clock::LocalDateTime& now, const app::PowerReading& power, float L,
                              float T, float B, float alpha, float k) {
  const std::string time = clock::clock_text(now.hour, now.minute, clock_24h);
  auto clock_extent = draw_text_placed(canvas, texts, time, "Geist Mono", clock_24h ? 32.0f : 24.0f, 600, 144, 42,
                                       b.main, [&](TextExtent) {
                                         return gfx::Point{L + 18, T + 17};
                                       });
  QN_TRY(clock_extent);
  // The measured height of the clock places everything below it, so the column follows the
  // different font sizes of the 12-hour and 24-hour clock.
  const float ch = clock_extent->height;

  // The remainder keeps the index inside the seven weekday names.
  const std::string date = fmt::format("{}, {} {} {}", clock::WEEKDAY_ABBREVIATIONS[now.weekday % 7], now.day,
                                       month_abbreviation(now.month), now.year);
  QN_TRY(draw_text_placed(canvas, texts, date, "Geist", 12, 500, 142, 20, b.secondary, [&](TextExtent) {
    return gfx::Point{L + 19, T + 19 + ch};
  }));

  // The top of the next optional row. Each row that is drawn moves it down, so an absent one
  // leaves no gap: with a clock 40 high the holiday goes at T + 81, the laptop battery at T + 99
  // and Bluetooth at T + 116, but without a holiday the battery moves up to T + 81.
  float y = T + 41 + ch;
  if (auto next = s.holidays->next_holiday(now.year, now.month, now.day)) {
    const std::string line = fmt::format("{} {} · {}", next->day, month_abbreviation(next->month), next->name);
    auto format = get_text_format(texts, "Geist", 10.5f, 500);
    QN_TRY(format);
    set_ellipsis_trimming(**format);  // a long name ends in "…" at the column's edge
    auto layout = create_text_layout(texts, line, **format, 132, 16);
    QN_TRY(layout);
    canvas.fill_ellipse({L + 21.5f, y + 6.5f}, 2.8f, 2.8f, b.red);
    canvas.draw_text(*layout, {L + 28, y}, b.secondary);
    y += 18;
  }
  // The field has three meanings: the sentinel for no battery, 1 for charging, and any other value
  // for running on the battery.
  if (power.laptop_charging != app::NO_LAPTOP_BATTERY) {
    const bool charging = power.laptop_charging == 1;
    QN_TRY(draw_battery_icon(canvas, L + 24, y + 6.5f, 5.2f, power.laptop_percent, charging, alpha));
    const std::string line = charging ? fmt::format("Laptop {}% · Cas", power.laptop_percent)
                                      : fmt::format("Laptop {}%", power.laptop_percent);
    QN_TRY(draw_text_placed(canvas, texts, line, "Geist", 11, 500, 124, 16, b.secondary, [&](TextExtent) {
      return gfx::Point{L + 34, y};
    }));
    y += 17;
  }
  if (power.bluetooth_present) {
    auto blue = solid(canvas, palette::CALENDAR_BLUETOOTH_BLUE, k);
    QN_TRY(blue);
    QN_TRY(draw_text_placed(canvas, texts, fmt::format("Bluetooth {}%", power.bluetooth_percent), "Geist", 11, 500, 130,
                            16, *blue, [&](TextExtent) {
                              return gfx::Point{L + 18, y};
                            }));
  }
  auto divider = solid(canvas, palette::WHITE, clamp01(0.08f * alpha));
  QN_TRY(divider);
  canvas.draw_line({L + 166, T + 15}, {L + 166, B - 24}, *divider, 1);
  return {};
}

}  // namespace

// Months are counted in one row from January of year 0, so crossing a year needs no special case.
// January 2025 with offset -2 gives n = 24298, hence year 2024 and month 24298 - 24288 + 1 = 11,
// November.
ShownMonth shown_month(int32_t year, uint16_t month, int32_t offset) {
  const int64_t n = 12 * int64_t{year} + int64_t{month} + int64_t{offset} - 1;
  // Integer division in C++ rounds towards zero, so negative counts are rounded down by hand. For
  // n = -1 this gives year -1 and month 12; plain division would give year 0 and month 0, which is
  // outside the range the callers index with.
  const int64_t y = n >= 0 ? n / 12 : -((-n + 11) / 12);  // floor
  return {y, static_cast<uint16_t>(n - 12 * y + 1)};
}

uint16_t days_in_month(int64_t year, uint16_t month) {
  switch (month) {
    case 2: {
      // A century year is a leap year only when 400 divides it: 2000 has 29 days in February, 1900
      // has 28.
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

gfx::Status draw_small_chevron(gfx::Canvas& canvas, float cx, float cy, float direction, float alpha) {
  auto brush = solid(canvas, palette::CHEVRON_GREY, clamp01(alpha));
  QN_TRY(brush);
  const gfx::Point tip{cx, cy + 2.5f * direction};
  canvas.draw_line({cx - 4, cy - 2.5f * direction}, tip, *brush, 1.5f);
  canvas.draw_line(tip, {cx + 4, cy - 2.5f * direction}, *brush, 1.5f);
  return {};
}

gfx::Status draw_clock_calendar_page(const NotchState& s, PaintOut<CalendarPageHits> out, int32_t month_offset,
                                     gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha) {
  const bool clock_24h = args.frame.config.clock_24h;
  const clock::LocalDateTime& now = args.frame.now;
  const app::PowerReading& power = args.frame.power;
  const NotchGeometry& g = args.g;
  TextContext& texts = out.text;
  const float k = clamp01(alpha);
  const float L = g.left + dx, R = g.right + dx, T = g.top, B = g.bottom;
  auto made = solid_brushes<6>(
      canvas, {at_alpha(palette::PEARL, k), at_alpha(palette::ASH, k), at_alpha(palette::SHADOW_GREY, k),
               at_alpha(palette::CORAL, k), at_alpha(palette::GREEN, k), at_alpha(palette::NEAR_BLACK, k)});
  QN_TRY(made);
  const auto& [main, secondary, dim, red, disc, today_number] = *made;
  // The order has to match both the colour list above and the fields of CalendarBrushes. All six
  // have the same type, so a swap would still compile and show only as wrong colours.
  const CalendarBrushes b{main, secondary, dim, red, disc, today_number};

  QN_TRY(draw_clock_column(s, texts, canvas, b, clock_24h, now, power, L, T, B, alpha, k));

  // The month shown, and its holidays asked for (the service keeps that to one request per 300 s).
  const ShownMonth shown = shown_month(now.year, now.month, month_offset);
  // The narrowed year goes to the holiday service and the weekday rule, while the heading and the
  // day counts keep the 64-bit one.
  const int32_t year = narrow_year(shown.year);
  s.holidays->request_holidays(year);

  const float GL = L + 180;
  // The 198 is the 180 left of the grid plus a right margin of 18. On a narrow page the width
  // stops at 160, so the columns never become thinner than 160 / 7.
  const float GW = std::fmax(g.right - g.left - 198, 160.0f), cw = GW / 7;
  // The heading's box is 42 narrower than the grid, so at normal widths it ends at R - 60, clear
  // of the previous chevron's rectangle at R - 53.
  QN_TRY(draw_text_placed(canvas, texts, fmt::format("{} {}", MONTH_NAMES[shown.month - 1], shown.year), "Geist", 13,
                          700, GW - 42, 18, b.main, [&](TextExtent) {
                            return gfx::Point{GL, T + 11};
                          }));
  QN_TRY(draw_small_chevron(canvas, R - 44, T + 19, -1, alpha));
  QN_TRY(draw_small_chevron(canvas, R - 26, T + 19, +1, alpha));
  if (std::fabs(dx) < 2) {
    // Two squares of 18 pixels centred on the chevrons, meeting at R - 35. While the page slides
    // the earlier ones stay.
    out.kept.prev = {R - 53, T + 10, R - 35, T + 28};
    out.kept.next = {R - 35, T + 10, R - 17, T + 28};
  }

  for (int i = 0; i < 7; ++i) {
    const float x = GL + static_cast<float>(i) * cw;
    QN_TRY(
        draw_text_placed(canvas, texts, WEEKDAY_INITIALS[i], "Geist", 10, 500, cw, 14, b.secondary, [&](TextExtent e) {
          return gfx::Point{x + (cw - e.width) / 2, T + 30};
        }));
  }

  // The weekday of the 1st is also the number of cells before it, which the previous month's last
  // days fill.
  const int first = static_cast<int>(clock::weekday_of(year, shown.month));
  const int days = days_in_month(shown.year, shown.month);
  // January takes its predecessor from December of the year before.
  const int previous_days = days_in_month(shown.month == 1 ? shown.year - 1 : shown.year,
                                          shown.month == 1 ? 12 : static_cast<uint16_t>(shown.month - 1));
  // A 31-day month that starts in column 5 needs 36 cells and so a sixth row. There are never
  // fewer than five rows, even for a February that would fit in four.
  const int rows = first + days <= 35 ? 5 : 6;
  const float GT = T + 45;
  // The rows share the height down to B - 22 within limits. On a page 180 high, five rows would
  // get 22.6 each and are held to 20.5, while six get about 18.8. At the lower limit the grid may
  // run past B - 22.
  const float rh = std::clamp((B - 22 - GT) / static_cast<float>(rows), 15.5f, 20.5f);
  const bool this_month = shown.year == now.year && shown.month == now.month;

  for (int i = 0; i < rows * 7; ++i) {
    const int c = i % 7, r = i / 7;
    const float cx = GL + static_cast<float>(c) * cw + cw / 2, cy = GT + static_cast<float>(r) * rh + rh / 2;
    int number = 0;
    bool in_month = false, today = false;
    std::optional<std::string> holiday;
    if (i < first) {
      // With 30 days in the previous month and first = 3, cells 0 to 2 show 28, 29 and 30.
      number = previous_days - first + i + 1;
    } else if (i < first + days) {
      number = i - first + 1;
      in_month = true;
      today = this_month && number == now.day;
      // Only days of the shown month are looked up, so a holiday in the dimmed cells is not
      // marked.
      holiday = s.holidays->holiday_on(year, shown.month, static_cast<uint16_t>(number));
    } else {
      number = i - first - days + 1;
    }
    if (today) canvas.fill_ellipse({cx, cy}, 8.5f, 8.5f, b.today_disc);
    // Today comes before a holiday: its number has to stand out on the disc, and the holiday dot
    // below is left out as well.
    const gfx::Brush& brush = today ? b.today_number : holiday ? b.red : in_month ? b.main : b.dim;
    QN_TRY(draw_text_placed(canvas, texts, std::to_string(number), "Geist", 11, today ? 700 : 500, cw, rh, brush,
                            [&](TextExtent e) {
                              return gfx::Point{cx - e.width / 2, cy - e.height / 2 - 0.5f};
                            }));
    if (holiday && !today) canvas.fill_ellipse({cx, cy + 7.2f}, 1.6f, 1.6f, b.red);
  }
  return {};
}

gfx::Status ClockCalendarPage::paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas,
                                     const PageArgs& args, float dx, float alpha) {
  return draw_clock_calendar_page(state, {text, state_.hits}, state_.month_offset, canvas, args, dx, alpha);
}

bool ClockCalendarPage::press(NotchState& state, const PagePress& press) {
  // The offset has no bounds of its own; it only must not wrap.
  constexpr int32_t lowest = std::numeric_limits<int32_t>::min(), highest = std::numeric_limits<int32_t>::max();
  int32_t& offset = state_.month_offset;
  if (state_.hits.prev.contains(press.at)) {
    // At the limit the offset stays, yet the press still counts as handled.
    if (offset > lowest) --offset;
    return true;
  }
  if (state_.hits.next.contains(press.at)) {
    if (offset < highest) ++offset;
    return true;
  }
  return false;
}

void ClockCalendarPage::closed(NotchState&) { state_.month_offset = 0; }

void ClockCalendarPage::add_to_frame_key(const NotchState& state, FrameKey& key) const {
  key.add(state.holidays->generation());
  key.add(state_.month_offset);
}

CalendarPageState& calendar_page_state(NotchState& state) {
  // The result of the lookup is used unchecked, so the table must hold this page. The reference is
  // to the page's own state and lasts as long as the page.
  return state.pages.get<ClockCalendarPage>(app::PageKind::ClockCalendar)->state();
}

}  // namespace qn::notch
