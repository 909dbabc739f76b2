// The chat page's keyboard and the clipboard in the built program on a private Xvfb display, typed
// and chorded by xdotool as fast as it goes: a question typed and sent within one frame goes whole,
// a quick Control+V pastes, each paste lands where it was made, a quick Control+C copies, and what
// was copied stays on the clipboard after "Keluar" where the desktop runs a clipboard manager.
#include <chrono>
#include <string>
#include <vector>

#include "program_on_xvfb.h"
#include "support/clipboard_manager.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;

// The open chat page's input line on the 1920-wide screen.
constexpr int INPUT_X = 962, INPUT_Y = 23;

class ChatKeysOnXvfb : public qn::test::ProgramOnXvfb {
 protected:
  void SetUp() override {
    ProgramOnXvfb::SetUp();
    only_the_chat_page();
    services_.on("/v1/chat/completions", qn::test::Reply::text(200, R"({"choices":[{"message":{"role":"assistant",)"
                                                                     R"("content":"Saya Orvex."}}]})",
                                                                "application/json"));
  }

  // Starts the program and opens the chat page with the keyboard in its input line.
  void open_chat() {
    pid_ = start({"--silent"});
    const auto registrations = watcher_.wait_for(1);
    ASSERT_EQ(registrations.size(), 1u);
    tray_ = registrations.front().service;
    ASSERT_TRUE(eventually([&] { return notch_shown(); }));
    x("xdotool mousemove 960 12");
    // The toolbar's "New" shows at its place once the panel is all open (presses count from half).
    ASSERT_TRUE(eventually([&] {
      return count_pixels(1106, 144, 50, 16, [](const auto& p) { return p[0] > 200; }) > 5;
    })) << "the panel did not open";
    click_at(INPUT_X, INPUT_Y);
  }
  // The input line shows typed text (drawn near white; the placeholder is not).
  int input_whites() { return count_pixels(INPUT_X - 160, INPUT_Y - 9, 320, 18, is_near_white); }
  // The chat service's requests (the other services are asked at the same loopback server).
  std::vector<qn::test::RecordedRequest> chat_requests() {
    std::vector<qn::test::RecordedRequest> chat;
    for (auto& r : services_.requests()) {
      if (r.path == "/v1/chat/completions") chat.push_back(std::move(r));
    }
    return chat;
  }
  // The body of the first chat request, once there is one.
  std::string first_question() {
    std::string body;
    EXPECT_TRUE(eventually([&] {
      const auto chat = chat_requests();
      if (!chat.empty()) body = chat.front().body;
      return !chat.empty();
    })) << "no chat request";
    return body;
  }
  static std::string user_turn(const std::string& question) {
    return "{\"content\":\"" + question + "\",\"role\":\"user\"}";
  }
  std::string clipboard_text() { return x("xclip -o -selection clipboard"); }
  // Another program's text on the clipboard: xclip serves it in the background.
  void hold_on_clipboard(const std::string& text) {
    // Its half in the background keeps no pipe of ours open.
    x("sh -c \"printf '%s' '" + text + "' | xclip -i -selection clipboard >/dev/null 2>&1\"");
    ASSERT_TRUE(eventually([&] { return clipboard_text() == text; })) << "xclip does not hold the clipboard";
  }
  // "3x8" answered on the page itself, and the answer copied with Control+C: typed, sent and
  // chorded slowly, as a slow hand would (the quick ones are the other tests').
  void copy_a_math_answer() {
    x("xdotool type --delay 30 3x8");
    ASSERT_TRUE(eventually([&] { return input_whites() > 0; })) << "the input does not show the text";
    x("xdotool sleep 0.3 key Return");
    ASSERT_TRUE(eventually([&] { return input_whites() == 0; })) << "the input was not sent";
    x("xdotool keydown ctrl sleep 0.3 key c sleep 0.3 keyup ctrl");
    ASSERT_TRUE(eventually([&] { return clipboard_text() == "= 24"; })) << "the answer was not copied";
  }
  bool quit() { return qn::test::quit_from_tray(bus_.address(), tray_); }

  pid_t pid_ = -1;
  std::string tray_;
};

TEST_F(ChatKeysOnXvfb, AQuestionTypedAndSentWithinOneFrameGoesWhole) {
  open_chat();
  // One xdotool run with no delay: the carriage return is typed as Return, in the same frame as
  // the text.
  x("xdotool type --delay 0 'siapa kamu sebenarnya\r'");
  const std::string body = first_question();
  EXPECT_NE(body.find(user_turn("siapa kamu sebenarnya")), std::string::npos) << body;
  EXPECT_TRUE(eventually([&] { return input_whites() == 0; })) << "characters were left in the input";
  EXPECT_EQ(chat_requests().size(), 1u);

  // A quick Control+C, with the input empty, copies the answer (once it has come).
  EXPECT_TRUE(eventually([&] {
    x("xdotool key --delay 0 ctrl+c");
    return clipboard_text() == "Saya Orvex.";
  })) << clipboard_text();
}

TEST_F(ChatKeysOnXvfb, QuickPastesLandWhereTheyWereMadeEachItsOwn) {
  hold_on_clipboard("AB");
  open_chat();
  // Each chord is over in an instant, Control up again before the frame looks; the letters typed
  // after the pastes arrive while the clipboard is still being read.
  x("xdotool key --delay 0 ctrl+v ctrl+v x y");
  ASSERT_TRUE(eventually([&] { return input_whites() > 0; })) << "nothing was pasted or typed";
  x("xdotool key Return");
  const std::string body = first_question();
  EXPECT_NE(body.find(user_turn("ABABxy")), std::string::npos) << body;
}

TEST_F(ChatKeysOnXvfb, CopiedTextStaysOnTheClipboardAfterKeluar) {
  qn::test::ClipboardManagerStandIn manager(xvfb_->display);
  ASSERT_TRUE(manager.ok());
  open_chat();
  copy_a_math_answer();
  ASSERT_TRUE(quit());
  EXPECT_EQ(exit_code_within(pid_, 20s), 0);
  EXPECT_EQ(manager.saved(), "= 24");
  EXPECT_EQ(clipboard_text(), "= 24") << "read from the manager, the program being gone";
}

TEST_F(ChatKeysOnXvfb, WithoutAClipboardManagerKeluarStillEnds) {
  open_chat();
  copy_a_math_answer();
  ASSERT_TRUE(quit());
  EXPECT_EQ(exit_code_within(pid_, 20s), 0);
  EXPECT_EQ(clipboard_text(), "") << "nobody kept it";
}

}  // namespace
