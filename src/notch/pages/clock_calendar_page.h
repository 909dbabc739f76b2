#pragma once
// The clock-and-calendar page, the first page of the open panel: on the left a large clock, the
// date, the next public holiday and the batteries; on the right a month (Sunday first) with today
// and the holidays marked and two chevrons that page it one month back or forward. The paging
// rectangles are written only once the page has settled (|dx| < 2); while it slides a press is
// judged against the last settled ones.
#include <cstdint>

#include "notch/page.h"
#include "notch/paint.h"

namespace qn::notch {

// The month shown, counted from today's, and the chevrons of the last settled paint.
struct CalendarPageHits {
  Rect prev, next;
};

struct CalendarPageState {
  CalendarPageHits hits;
  int32_t month_offset = 0;
};

inline constexpr const char* MONTH_NAMES[12] = {"Januari", "Februari", "Maret",     "April",   "Mei",      "Juni",
                                                "Juli",    "Agustus",  "September", "Oktober", "November", "Desember"};
inline constexpr const char* WEEKDAY_INITIALS[7] = {"M", "S", "S", "R", "K", "J", "S"};

// The month shown `offset` months away from (year, month), counted in 64 bits so that no offset
// overflows.
struct ShownMonth {
  int64_t year = 0;
  uint16_t month = 1;  // 1..12
  bool operator==(const ShownMonth&) const = default;
};
ShownMonth shown_month(int32_t year, uint16_t month, int32_t offset);

// Days of a month of the proleptic Gregorian calendar (month 1..12).
uint16_t days_in_month(int64_t year, uint16_t month);

// A V of 8 x 5 pixels around (cx, cy): direction -1 points up, +1 down.
gfx::Status draw_small_chevron(gfx::Canvas& canvas, float cx, float cy, float direction, float alpha);

// The page in the box args.g with the month `month_offset` months from today's, the clock as the
// configuration shows it and the frame's time and power.
gfx::Status draw_clock_calendar_page(const NotchState& state, PaintOut<CalendarPageHits> out, int32_t month_offset,
                                     gfx::Canvas& canvas, const PageArgs& args, float dx, float alpha);

class ClockCalendarPage final : public Page {
 public:
  gfx::Status paint(const NotchState& state, TextContext& text, gfx::Canvas& canvas, const PageArgs& args, float dx,
                    float alpha) override;
  // The previous chevron is tested first (their shared edge counts as previous).
  bool press(NotchState& state, const PagePress& press) override;
  // A closed panel shows today's month again.
  void closed(NotchState& state) override;
  // The holidays that arrived and the month shown.
  void add_to_frame_key(const NotchState& state, FrameKey& key) const override;
  CalendarPageState& state() { return state_; }

 private:
  CalendarPageState state_;
};

// The clock-and-calendar page of the state's table, which holds one.
CalendarPageState& calendar_page_state(NotchState& state);

}  // namespace qn::notch
