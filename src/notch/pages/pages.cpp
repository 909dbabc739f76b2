#include "notch/pages/pages.h"

#include <string_view>

#include "notch/pages/chat_standin.h"
#include "notch/pages/clock_calendar.h"
#include "notch/pages/pending.h"
#include "notch/pages/prayer.h"
#include "notch/pages/timer.h"
#include "notch/state.h"

namespace qn::notch {

PageTable make_page_table() {
  using app::PageKind;
  PageTable t;
  t.set(PageKind::ClockCalendar, std::make_shared<ClockCalendarPage>());
  // TODO(media): the media page.
  t.set(PageKind::Media, std::make_shared<PendingPage>(false));
  t.set(PageKind::Prayer, std::make_shared<PrayerPage>());
  // TODO(shelf): the shelf page.
  t.set(PageKind::Shelf, std::make_shared<PendingPage>(true, [](const NotchState& s, FrameKey& k) {
          k.add(s.shelf->shelf_snapshot().version);
        }));
  t.set(PageKind::Timer, std::make_shared<TimerPage>());
  // TODO(assistant): the chat page; a stand-in until it is painted.
  t.set(PageKind::OrvexAi, std::make_shared<ChatStandInPage>());
  return t;
}

const PageTable& default_page_table() {
  static const PageTable table = make_page_table();
  return table;
}

}  // namespace qn::notch
