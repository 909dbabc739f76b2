// The chat page's stand-in: what it shows of the assistant, the two rectangles it leaves for typing
// and sending, and its presses. Writes png/notch/chat_standin_*.png for a person to look at.
#include "notch/pages/chat_standin.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/chat.h"
#include "gfx/canvas.h"
#include "notch/state.h"
#include "paint_fixture.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_window_system.h"

namespace qn::notch {
namespace {

// Paints the chat page on a Cairo canvas, writes the frame to a PNG and checks the rectangles and
// presses that go with it. SetUp joins the page's assistant and the test through one shared state
// and one request channel, whose receiving end stays in the fixture. Painting fills `state.hits`,
// and the tests aim their presses at those rectangles, so a paint has to come before the first
// press.
class ChatStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = unbounded_channel<assistant::AssistantRequest>();
    receiver.emplace(std::move(rx));
    core = assistant::AssistantCore{
        std::move(tx), std::make_shared<assistant::SharedAssistant>(assistant::initial_assistant_state({})),
        std::make_shared<assistant::RequestCounter>(1)};
    state.assistant = std::make_unique<assistant::ChatAssistant>(core);
    state.text = testing::shared_text();
    ASSERT_TRUE(state.text.text_factory);
    // The spring is set before `notch_geometry` reads the state, so the geometry is that of the
    // open panel.
    state.expand_spring.value = 1;
    state.hwnd = &window;
    geometry = notch_geometry(state, config);
  }

  // A failed ASSERT here only leaves this helper; the calling test goes on, with whatever
  // rectangles the state then holds.
  void paint(const std::string& name, float dx = 0) {
    auto made = gfx::create_cairo_canvas(560, 264);
    ASSERT_TRUE(made);
    auto& canvas = **made;
    ASSERT_TRUE(canvas.begin_draw());
    canvas.clear({0.18f, 0.2f, 0.24f, 1});
    auto body = build_outline(geometry, canvas, true);
    ASSERT_TRUE(body);
    auto black = canvas.create_solid_brush({0, 0, 0, 1});
    ASSERT_TRUE(black);
    canvas.fill_path(*body, *black);
    const clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
    const app::PowerReading power;
    const media::MediaState media;
    const PageArgs args{config, now, power, media, nullptr, geometry};
    ASSERT_TRUE(page.paint(state, canvas, args, dx, 1));
    ASSERT_TRUE(canvas.end_draw());
    const auto dir = std::filesystem::path(QN_BINARY_DIR) / "png" / "notch";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(gfx::write_png(canvas.frame(), (dir / (name + ".png")).string()));
  }

  app::AppConfig config;
  NotchState state;
  NotchGeometry geometry;
  platform::FakeNotchWindow window{std::make_shared<platform::FakeWindowRecord>(), 1};
  std::optional<Receiver<assistant::AssistantRequest>> receiver;
  assistant::AssistantCore core;
  ChatStandInPage page;
  media::AbsentVolume volume;
  platform::FakeClipboard clipboard;
};

TEST_F(ChatStandInTest, ShowsTheAnswerAndLeavesTheInputAndSendRectangles) {
  state.chat.chat_input = "berapa 15% dari 200.000?";
  // Published through the test's own `core`; the assistant built from it reads the same state, so
  // the next paint shows this answer.
  core.state->publish([](assistant::AssistantState& s) {
    s.question = "jelaskan mesin diesel dong";
    s.answer =
        "Mesin diesel menyalakan bahan bakar dengan panas kompresi, tanpa busi. Udara dimampatkan sampai "
        "panas sekali, lalu solar disemprotkan dan terbakar sendiri.";
  });
  paint("chat_standin_answer");
  const Rect input = state.hits.chat_input_box, send = state.hits.chat_submit;
  EXPECT_GT(input.right - input.left, 200);
  EXPECT_GT(send.right - send.left, 20);
  // A strict gap between the two boxes keeps a press from belonging to both.
  EXPECT_LT(input.right, send.left);
  EXPECT_GE(input.left, geometry.left);
  EXPECT_LE(send.right, geometry.right);
  EXPECT_GE(input.top, geometry.top);

  // A page sliding by does not move the controls.
  paint("chat_standin_sliding", 200);
  EXPECT_EQ(state.hits.chat_input_box, input);
}

TEST_F(ChatStandInTest, TheInputBoxTakesTheKeyboardAndSendSubmits) {
  // This paint only fills the rectangles for the presses below; the last paint writes over its
  // picture.
  paint("chat_standin_busy");
  const Rect input = state.hits.chat_input_box, send = state.hits.chat_submit;
  const Instant now{};
  EXPECT_TRUE(page.press(state, {{input.left + 5, input.top + 5}, now, config, volume, clipboard}));
  EXPECT_TRUE(state.chat.chat_focused);

  // The sum is worked out during the press: "= 24" is there as soon as it returns, though nobody
  // serves the channel.
  state.chat.chat_input = "3x8";
  EXPECT_TRUE(page.press(state, {{send.left + 2, send.top + 2}, now, config, volume, clipboard}));
  EXPECT_EQ(state.chat.chat_input, "");
  EXPECT_EQ(state.assistant->chat_snapshot().answer, "= 24");
  state.chat.chat_input = "halo";
  EXPECT_TRUE(page.press(state, {{send.left + 2, send.top + 2}, now, config, volume, clipboard}));
  // Plain text goes out as a request instead, and the assistant stays busy because the test never
  // answers it.
  EXPECT_TRUE(receiver->try_recv().has_value());
  EXPECT_TRUE(state.assistant->chat_snapshot().busy);
  paint("chat_standin_busy");

  // Near the lower left corner no control takes the press, so the page returns false.
  EXPECT_FALSE(page.press(state, {{geometry.left + 20, geometry.bottom - 5}, now, config, volume, clipboard}));
}

}  // namespace
}  // namespace qn::notch
