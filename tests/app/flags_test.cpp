/*
 * Checks how a request to show the settings window travels: a flag is set in each case, then an
 * existing window is raised and repainted, or else one message is offered on a channel. The tests
 * run the request on cells of their own, publish a context, a sender or neither, and read back the
 * flag, the channel and the recorded calls. The last test uses the process-wide cells instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/flags.h"

namespace qn::app {
namespace {

class RecordingContext final : public SettingsContext {
 public:
  // Holds a reference, so the caller's vector must outlive any call made through this context.
  explicit RecordingContext(std::vector<std::string>& calls, bool found) : calls_(calls), found_(found) {}
  bool raise_window() override {
    calls_.push_back("raise");
    return found_;
  }
  void request_repaint() override { calls_.push_back("repaint"); }

 private:
  std::vector<std::string>& calls_;
  bool found_;
};

struct Cells {
  std::atomic<bool> show{false};
  OnceCell<std::shared_ptr<SettingsContext>> context;
  OnceCell<SettingsRequestSender> sender;
  void request() { request_show_settings(show, context, sender); }
};

TEST(RequestShowSettings, WithoutWindowOrChannelOnlySetsTheFlag) {
  Cells cells;
  cells.request();
  EXPECT_TRUE(cells.show.load());
}

TEST(RequestShowSettings, BeforeTheWindowExistsOffersOneMessageAndDropsWhenFull) {
  Cells cells;
  auto [tx, rx] = bounded_channel<Unit>(1);
  ASSERT_TRUE(cells.sender.set(tx));
  cells.request();
  cells.request();  // the channel is full: dropped, and the call did not block
  EXPECT_TRUE(cells.show.load());
  // With room for one, the first request fills the slot and the second adds nothing: one value,
  // then Empty.
  EXPECT_TRUE(rx.try_recv().has_value());
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(RequestShowSettings, ChannelWhoseReceiverIsGoneIsIgnored) {
  Cells cells;
  {
    // Leaving this scope destroys the receiver while the cell keeps its sender.
    auto [tx, rx] = bounded_channel<Unit>(1);
    ASSERT_TRUE(cells.sender.set(tx));
  }
  cells.request();
  EXPECT_TRUE(cells.show.load());
}

TEST(RequestShowSettings, ExistingWindowIsRaisedThenRepaintedAndTheChannelIsLeftAlone) {
  // A failed raise must not skip the repaint, so both results are tried.
  for (bool found : {true, false}) {
    Cells cells;
    std::vector<std::string> calls;
    auto [tx, rx] = bounded_channel<Unit>(1);
    ASSERT_TRUE(cells.sender.set(tx));
    ASSERT_TRUE(cells.context.set(std::make_shared<RecordingContext>(calls, found)));
    cells.request();
    EXPECT_EQ(calls, (std::vector<std::string>{"raise", "repaint"})) << "found=" << found;
    EXPECT_TRUE(cells.show.load());
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  }
}

TEST(RequestShowSettings, ProcessWideCellsStartEmptyAndTheFlagIsTakenOnce) {
  // The globals as main and the settings window find them before anything is published.
  EXPECT_EQ(SETTINGS_CONTEXT.get(), nullptr);
  EXPECT_EQ(SETTINGS_REQUEST_SENDER.get(), nullptr);
  request_show_settings();
  // The first exchange returns true and clears the flag, so the second returns false.
  EXPECT_TRUE(SHOW_SETTINGS_REQUESTED.exchange(false));
  EXPECT_FALSE(SHOW_SETTINGS_REQUESTED.exchange(false));
}

}  // namespace
}  // namespace qn::app
