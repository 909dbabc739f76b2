// The assistant in the built program on a private Xvfb display: a question typed on the chat page
// and sent with Return goes to the chat service (a loopback one) with the key, arithmetic is answered without
// it, and after quitting from the tray the memory file holds the exchange.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "program_on_xvfb.h"
#include "support/child_process.h"
#include "support/desktop.h"
#include "support/fake_watcher.h"
#include "support/http_test_server.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qn::test::eventually;

constexpr const char* KEY = "kunci-e2e-7f3a";

class AssistantOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = qn::test::start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb could not be started";
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(watcher_.ok());
    // Only the chat page, and the key in the configuration.
    const fs::path config = home_.path() / ".config" / "quartzNook";
    fs::create_directories(config);
    std::ofstream(config / "config.json")
        << R"({"sumopod_api_key": ")" << KEY << R"(", "pages": [{"id": "OrvexAi", "enabled": true},)"
        << R"({"id": "ClockCalendar", "enabled": false}, {"id": "Media", "enabled": false},)"
        << R"({"id": "Prayer", "enabled": false}, {"id": "Shelf", "enabled": false},)"
        << R"({"id": "Timer", "enabled": false}]})";
    chat_.on("/v1/chat/completions", [](const qn::test::RecordedRequest&) {
      return qn::test::Reply::text(
          200,
          R"({"choices":[{"message":{"role":"assistant","content":"  **Mesin diesel** menyala dari panas kompresi.  "}}]})",
          "application/json");
    });
    env_ = qn::test::program_environment(home_.path(), xvfb_->display, bus_.address());
    // The chat service on the loopback, and no key from the environment: the configuration's is used.
    env_.push_back("QUARTZNOOK_CHAT_URL=" + chat_.origin());
    env_.push_back("QUARTZNOOK_AI_API_KEY=");
  }
  void TearDown() override {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string x(const std::string& tool_and_args) {
    return qn::test::output_of("DISPLAY=" + xvfb_->display + " " + tool_and_args + " 2>/dev/null");
  }
  // The pixels of a screen area, as text, to tell whether it changed.
  std::string area(int px, int py, int w, int h) {
    return x("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(px) +
             "+" + std::to_string(py) + " -depth 8 txt:-");
  }

  qn::test::TempDir home_;
  std::optional<qn::test::Xvfb> xvfb_;
  qn::test::PrivateBus bus_;
  qn::test::FakeWatcher watcher_{bus_.address()};
  qn::test::HttpTestServer chat_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
};

TEST_F(AssistantOnXvfb, AQuestionGoesToTheChatServiceArithmeticDoesNotAndTheTurnIsRemembered) {
  pid_ = qn::test::spawn_with_env({QN_BINARY_DIR "/quartznook", "--silent"}, env_);
  const auto registrations = watcher_.wait_for(1);
  ASSERT_EQ(registrations.size(), 1u);
  ASSERT_TRUE(eventually([&] { return x("xwininfo -root -tree").find("560x264+680+0") != std::string::npos; }));

  // Open the notch by hovering, take the input box and type.
  x("xdotool mousemove 960 12");
  const std::string closed = area(760, 40, 400, 90);
  ASSERT_TRUE(eventually([&] { return area(760, 40, 400, 90) != closed; })) << "the panel did not open";
  x("xdotool mousemove 900 23 click 1");
  x("xdotool type --delay 20 'jelaskan mesin diesel'");
  x("xdotool key Return");
  ASSERT_TRUE(eventually([&] { return chat_.request_count() == 1; })) << "no chat request";
  const auto request = chat_.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + KEY);
  EXPECT_NE(request.body.find("{\"content\":\"jelaskan mesin diesel\",\"role\":\"user\"}"), std::string::npos)
      << request.body;

  // The answer shows; then arithmetic, sent with the button, replaces it without another request.
  const std::string answered = area(760, 40, 400, 90);
  x("xdotool type --delay 20 '3x8'");
  x("xdotool mousemove 1139 23 click 1");
  EXPECT_TRUE(eventually([&] { return area(760, 40, 400, 90) != answered; })) << "the math answer did not show";
  EXPECT_EQ(chat_.request_count(), 1u);

  ASSERT_TRUE(qn::test::quit_from_tray(bus_.address(), registrations.front().service));
  int status = 0;
  ASSERT_TRUE(eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10s)) << "the program kept running";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const fs::path memory = home_.path() / ".config" / "quartzNook" / "parley_history.json";
  const std::string text = qn::test::file_text(memory);
  EXPECT_NE(text.find("  \"history\": [\n    [\n      \"user\",\n      \"jelaskan mesin diesel\"\n    ],\n    [\n"
                      "      \"assistant\",\n      \"Mesin diesel menyala dari panas kompresi.\"\n    ]\n  ],"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"last_prompt\": \"jelaskan mesin diesel\""), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(memory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The key is in the configuration and nowhere else.
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    if (!entry.is_regular_file()) continue;
    const bool has_key = qn::test::file_text(entry.path()).find(KEY) != std::string::npos;
    EXPECT_EQ(has_key, entry.path().filename() == "config.json") << entry.path();
  }
}

}  // namespace
