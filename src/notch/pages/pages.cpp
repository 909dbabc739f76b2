/*
 * Builds the table of the overlay's pages, pairing each of six page kinds with a newly made page
 * object.
 */
#include "notch/pages/pages.h"

#include <string_view>

#include "notch/pages/chat_page.h"
#include "notch/pages/clock_calendar_page.h"
#include "notch/pages/media_page.h"
#include "notch/pages/prayer_page.h"
#include "notch/pages/shelf_page.h"
#include "notch/pages/timer_page.h"
#include "notch/state.h"

namespace qn::notch {

PageTable make_page_table() {
  using app::PageKind;
  PageTable t;
  t.set(PageKind::ClockCalendar, std::make_shared<ClockCalendarPage>());
  // media_page_state takes its state from this table's media page, so this entry has to stay a
  // MediaPage.
  t.set(PageKind::Media, std::make_shared<MediaPage>());
  t.set(PageKind::Prayer, std::make_shared<PrayerPage>());
  t.set(PageKind::Shelf, std::make_shared<ShelfPage>());
  t.set(PageKind::Timer, std::make_shared<TimerPage>());
  t.set(PageKind::OrvexAi, std::make_shared<ChatPage>());
  return t;
}

}  // namespace qn::notch
