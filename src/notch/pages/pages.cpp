#include "notch/pages/pages.h"

#include <string_view>

#include "notch/pages/chat_standin.h"
#include "notch/pages/pending.h"
#include "notch/state.h"

namespace qn::notch {

PageTable make_page_table() {
  using app::PageKind;
  PageTable t;
  // TODO(clock): the clock and calendar page.
  t.set(PageKind::ClockCalendar, std::make_shared<PendingPage>(false, [](const NotchState& s, FrameKey& k) {
          k.add(s.holidays->generation()), k.add(s.calendar_month_offset);
        }));
  // TODO(media): the media page.
  t.set(PageKind::Media, std::make_shared<PendingPage>(false));
  // TODO(prayer): the prayer page.
  t.set(PageKind::Prayer, std::make_shared<PendingPage>(true, [](const NotchState& s, FrameKey& k) {
          k.add(s.prayer->generation());
        }));
  // TODO(shelf): the shelf page.
  t.set(PageKind::Shelf, std::make_shared<PendingPage>(true, [](const NotchState& s, FrameKey& k) {
          k.add(s.shelf->shelf_snapshot().version);
        }));
  // TODO(clock): the timer page.
  t.set(PageKind::Timer, std::make_shared<PendingPage>(true));
  // TODO(assistant): the chat page; a stand-in until it is painted.
  t.set(PageKind::OrvexAi, std::make_shared<ChatStandInPage>());
  return t;
}

const PageTable& default_page_table() {
  static const PageTable table = make_page_table();
  return table;
}

}  // namespace qn::notch
