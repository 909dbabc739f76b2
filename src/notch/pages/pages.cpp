#include "notch/pages/pages.h"

#include <string_view>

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
  // TODO(assistant): the chat page.
  t.set(PageKind::OrvexAi, std::make_shared<PendingPage>(true, [](const NotchState& s, FrameKey& k) {
          const ChatPageState& c = s.chat;
          k.add(s.assistant->chat_snapshot().generation);
          k.add(std::string_view(c.chat_input));
          k.add(c.chat_focused), k.add(c.translate_mode), k.add(c.translate_target), k.add(c.web_search);
          k.add(c.chat_scroll);
        }));
  return t;
}

const PageTable& default_page_table() {
  static const PageTable table = make_page_table();
  return table;
}

}  // namespace qn::notch
