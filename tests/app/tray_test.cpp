/*
 * Starts the tray host on fake message windows and a fake tray, feeds it tray events or posted
 * messages, and checks the shared flags and the request channel once pump() has handled them. The
 * fixture owns the fakes, the flags and the channel's receiver, and the host is a local of each
 * test, so it goes away before what it refers to. A settings request travels two ways at once, as
 * the show flag and as a message in the channel. In fds(), the first descriptor belongs to the
 * message window and the second to the icon, and -1 stands for a part that is absent.
 */
#include "app/tray.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_message_windows.h"
#include "platform/fake/fake_tray.h"

namespace qn::app {
namespace {

using platform::FakeTray;
using platform::TrayEvent;
using platform::TrayEventKind;
using platform::TrayFailure;
using platform::TrayMenuEntry;
using Kind = TrayMenuEntry::Kind;

// Hands the host a tray that forwards to one the test keeps, so the record outlives the host.
class TrayProxy final : public platform::Tray {
 public:
  TrayProxy(FakeTray& t, bool& destroyed) : t_(t), destroyed_(destroyed) {}
  // The host owns the proxy, so this records the moment it lets go of its tray.
  ~TrayProxy() override { destroyed_ = true; }
  int fd() const override { return t_.fd(); }
  std::vector<TrayEvent> drain() override { return t_.drain(); }
  void set_menu(std::vector<TrayMenuEntry> entries) override { t_.set_menu(std::move(entries)); }
  bool show_menu() override { return t_.show_menu(); }
  void add_icon() override { t_.add_icon(); }
  void remove_icon() override { t_.remove_icon(); }
  bool has_host() const override { return t_.has_host(); }

 private:
  FakeTray& t_;
  bool& destroyed_;
};

// The zero timeout makes this a look at the present state that does not block. poll ignores a
// descriptor of -1, so an absent part reads as not readable.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

class TrayTest : public ::testing::Test {
 protected:
  std::atomic<bool> quit{false}, toggle{false}, clock_shown{true}, show{false};
  OnceCell<std::shared_ptr<SettingsContext>> context;
  OnceCell<SettingsRequestSender> sender;
  std::optional<Receiver<Unit>> requests;

  platform::FakeMessageWindows windows;
  FakeTray tray;
  bool tray_destroyed = false;
  std::optional<platform::TrayIconSpec> spec_given;
  // Set it before start() to make the factory fail with this reason.
  std::optional<TrayFailure> icon_failure;

  void SetUp() override {
    // With room for one message, a second request finds the channel full while the first is
    // unread.
    auto [tx, rx] = bounded_channel<Unit>(1);
    ASSERT_TRUE(sender.set(tx));
    requests.emplace(std::move(rx));
  }

  TrayGlobals globals() { return {quit, toggle, clock_shown, show, context, sender}; }

  std::unique_ptr<TrayHost> start() {
    platform::TrayFactory factory =
        [this](const platform::TrayIconSpec& spec) -> std::expected<std::unique_ptr<platform::Tray>, TrayFailure> {
      spec_given = spec;
      if (icon_failure) return std::unexpected(*icon_failure);
      return std::make_unique<TrayProxy>(tray, tray_destroyed);
    };
    return start_tray(windows, factory, globals());
  }

  // One request reached the open-settings channel (and the flag), and no second one is waiting.
  bool settings_requested() {
    // Both are taken before they are combined, so a message is drained even when the flag was not
    // set and cannot leak into the next case.
    bool flag = show.exchange(false);
    bool message = requests->try_recv().has_value();
    return flag && message;
  }
};

const std::vector<TrayMenuEntry> MENU_CHECKED = {
    {Kind::Item, 2001, "Pengaturan", false},
    {Kind::Check, 2002, "Format 24 jam", true},
    {Kind::Separator, 0, "", false},
    {Kind::Item, 2003, "Keluar", false},
};

TEST(TrayMenu, EntriesInOrderWithTheCheckMarkAsShown) {
  EXPECT_EQ(tray_menu(true), MENU_CHECKED);
  auto unchecked = MENU_CHECKED;
  unchecked[1].checked = false;
  EXPECT_EQ(tray_menu(false), unchecked);
}

TEST_F(TrayTest, StartMakesTheWindowAndTheIconWithItsTipAndMenu) {
  auto host = start();
  ASSERT_TRUE(host->has_window());
  ASSERT_TRUE(host->has_icon());
  EXPECT_TRUE(windows.find("QuartzNookTray"));

  ASSERT_TRUE(spec_given);
  EXPECT_EQ(spec_given->id, "quartzNook");
  EXPECT_EQ(spec_given->tip, "quartzNook");
  ASSERT_FALSE(spec_given->pixmaps.empty());
  for (const auto& p : spec_given->pixmaps) {
    ASSERT_GT(p.width, 0);
    // Four bytes a pixel, alpha first, so index 0 below is the alpha of the top left pixel.
    EXPECT_EQ(p.argb.size(), static_cast<size_t>(p.width) * p.height * 4);
    // Transparent corners, an opaque middle.
    EXPECT_EQ(p.argb[0], 0);
    // For a 32 by 32 pixmap the index is (16 * 32 + 16) * 4 = 2112, the alpha byte of the middle
    // pixel.
    EXPECT_EQ(p.argb[(static_cast<size_t>(p.height / 2) * p.width + p.width / 2) * 4], 255);
  }

  // The menu is there before the user can open it, from the mirror's initial value.
  EXPECT_EQ(tray.menus, (std::vector<std::vector<TrayMenuEntry>>{MENU_CHECKED}));
  EXPECT_FALSE(show.load());
}

// A command outside the menu, such as 2004 or the separator's 0, must be consumed without setting
// a flag.
TEST_F(TrayTest, ClicksAndCommandsSetWhatTheyShould) {
  struct Case {
    TrayEvent event;
    bool settings, toggle_set, quit_set;
  };
  const std::vector<Case> cases = {
      {{TrayEventKind::Activate, 0}, true, false, false},
      {{TrayEventKind::Command, MENU_SETTINGS}, true, false, false},
      {{TrayEventKind::Command, MENU_TOGGLE_24H}, false, true, false},
      {{TrayEventKind::Command, MENU_QUIT}, false, false, true},
      {{TrayEventKind::Command, 2004}, false, false, false},
      {{TrayEventKind::Command, 0}, false, false, false},
  };
  for (const auto& c : cases) {
    auto host = start();
    tray.push(c.event);
    // A poll loop wakes on this descriptor, so an event has to make it readable, and pump() has to
    // leave it quiet or the loop would spin.
    EXPECT_TRUE(readable(host->fds()[1]));
    host->pump();
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.event.kind) << " command " << c.event.command);
    EXPECT_EQ(settings_requested(), c.settings);
    EXPECT_EQ(toggle.exchange(false), c.toggle_set);
    EXPECT_EQ(quit.exchange(false), c.quit_set);
    EXPECT_FALSE(readable(host->fds()[1]));
  }
}

TEST_F(TrayTest, TwoQuickClicksBeforeTheWindowExistsLeaveOneRequest) {
  auto host = start();
  tray.push({TrayEventKind::Activate, 0});
  tray.push({TrayEventKind::Activate, 0});
  host->pump();
  EXPECT_TRUE(settings_requested());
  // Empty rather than disconnected: the sender still lives in its cell, and the second click added
  // nothing to the full channel.
  EXPECT_EQ(requests->try_recv().error(), RecvError::Empty);
}

TEST_F(TrayTest, MenuRequestRebuildsTheMenuFromTheMirrorAndShowsIt) {
  auto host = start();
  clock_shown = false;
  tray.push({TrayEventKind::ContextMenu, 0});
  host->pump();
  EXPECT_EQ(tray.show_menu_calls, 1);
  // One menu comes from the start and one from this request, built after clock_shown changed.
  ASSERT_EQ(tray.menus.size(), 2u);
  EXPECT_FALSE(tray.menus.back()[1].checked);
  EXPECT_FALSE(show.load());
  EXPECT_FALSE(toggle.load());
  EXPECT_FALSE(quit.load());
}

TEST_F(TrayTest, MenuFollowsTheMirrorWhenTheOverlayUpdatesIt) {
  auto host = start();
  clock_shown = false;
  host->update_menu();
  clock_shown = true;
  host->update_menu();
  ASSERT_EQ(tray.menus.size(), 3u);
  EXPECT_FALSE(tray.menus[1][1].checked);
  EXPECT_TRUE(tray.menus[2][1].checked);
}

TEST_F(TrayTest, ShellRestartAddsTheIconAgain) {
  auto host = start();
  tray.remove_icon();  // the shell went away and took the icon with it
  tray.push({TrayEventKind::ShellRestarted, 0});
  host->pump();
  // The count is 1 because making the tray at start does not go through add_icon().
  EXPECT_EQ(tray.add_calls, 1);
  EXPECT_TRUE(tray.icon_present);
}

TEST_F(TrayTest, HandOffMessageOpensTheSettingsAndOtherMessagesDoNothing) {
  auto host = start();
  ASSERT_TRUE(windows.post("QuartzNookTray", 0x465, 0, 0));
  ASSERT_TRUE(windows.post("QuartzNookTray", 7, 1, 2));
  EXPECT_TRUE(readable(host->fds()[0]));
  host->pump();
  EXPECT_FALSE(show.load());

  // The two messages before this one were taken off the queue without effect; only 0x466 is the
  // hand-off.
  ASSERT_TRUE(windows.post("QuartzNookTray", 0x466, 0, 0));
  host->pump();
  EXPECT_TRUE(settings_requested());
  EXPECT_FALSE(readable(host->fds()[0]));
}

TEST_F(TrayTest, TearDownRemovesTheIconAndFreesTheWindowName) {
  auto host = start();
  host->remove();
  EXPECT_EQ(tray.remove_calls, 1);
  EXPECT_FALSE(tray.icon_present);
  EXPECT_TRUE(tray_destroyed);
  EXPECT_FALSE(windows.find("QuartzNookTray"));
  EXPECT_EQ(host->fds(), (std::array<int, 2>{-1, -1}));

  // The host has given up its tray, so this event goes unread, and the destructor below must not
  // remove the icon a second time.
  tray.push({TrayEventKind::Activate, 0});
  host->pump();
  EXPECT_FALSE(show.load());
  host.reset();
  EXPECT_EQ(tray.remove_calls, 1);
}

TEST_F(TrayTest, DestroyingTheHostRemovesTheIcon) {
  start().reset();
  EXPECT_EQ(tray.remove_calls, 1);
  EXPECT_TRUE(tray_destroyed);
  EXPECT_FALSE(windows.find("QuartzNookTray"));
}

// With no icon there is nothing to click, so the start itself raises the settings request, while
// the message window goes on working.
TEST_F(TrayTest, WithoutAnIconTheSettingsAreRequestedAndSecondStartsStillArrive) {
  icon_failure = TrayFailure::NoNotificationArea;
  auto host = start();
  EXPECT_FALSE(host->has_icon());
  EXPECT_TRUE(settings_requested());
  EXPECT_EQ(host->fds()[1], -1);
  host->update_menu();  // nothing to update, nothing breaks

  ASSERT_TRUE(windows.post("QuartzNookTray", 0x466, 0, 0));
  host->pump();
  EXPECT_TRUE(show.load());
}

TEST_F(TrayTest, AnIconWithoutANotificationAreaYetRequestsTheSettingsAndIsAddedWhenOneComesUp) {
  tray.host_present = false;  // the panel starts after the program
  auto host = start();
  // has_icon() says that the tray object exists, icon_shown() that the icon is on display. The
  // descriptor has to stay polled, since the news of a notification area arrives through it.
  ASSERT_TRUE(host->has_icon());
  EXPECT_FALSE(host->icon_shown());
  EXPECT_TRUE(settings_requested());
  EXPECT_NE(host->fds()[1], -1);  // the icon's descriptor is polled meanwhile

  tray.host_present = true;
  tray.push({TrayEventKind::ShellRestarted, 0});
  host->pump();
  EXPECT_EQ(tray.add_calls, 1);
  EXPECT_TRUE(host->icon_shown());
  EXPECT_FALSE(settings_requested());  // the settings window was asked for once, at start
}

TEST_F(TrayTest, WindowNameTakenLeavesTheIconWorking) {
  windows.fail_create = true;
  auto host = start();
  EXPECT_FALSE(host->has_window());
  EXPECT_EQ(host->fds()[0], -1);
  // The icon alone is a way to the settings, so a missing window raises no request.
  EXPECT_FALSE(show.load());
  tray.push({TrayEventKind::Activate, 0});
  host->pump();
  EXPECT_TRUE(settings_requested());
}

}  // namespace
}  // namespace qn::app
