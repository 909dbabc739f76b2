// The built program on a private Xvfb display with a temporary home: what a person sees when they
// start it, start it again, or start it silently.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/desktop.h"
#include "support/fake_watcher.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using qn::test::eventually;

class ProgramOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = qn::test::start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb could not be started";
    // A desktop with a notification area: a session bus with a watcher the tray registers with.
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(watcher_.ok());
    const auto runtime = home_.path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    err_file_ = home_.path() / "stderr";
    err_fd_ = ::open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    env_ = {"DISPLAY=" + xvfb_->display, "HOME=" + home_.path().string(),
            "XDG_CONFIG_HOME=" + (home_.path() / ".config").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()};
  }
  void TearDown() override {
    if (err_fd_ >= 0) ::close(err_fd_);
    for (pid_t pid : started_) {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  pid_t start(std::vector<std::string> extra_args = {}, std::vector<std::string> env_changes = {}) {
    std::vector<std::string> argv{QN_BINARY_DIR "/quartznook"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::vector<std::string> env = env_;
    env.insert(env.end(), env_changes.begin(), env_changes.end());
    const pid_t pid = qn::test::spawn_with_env(argv, env, -1, err_fd_);
    started_.push_back(pid);
    return pid;
  }
  // What the started programs wrote to standard error, as lines.
  std::vector<std::string> stderr_lines() {
    std::vector<std::string> lines;
    std::ifstream in(err_file_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool notch_shown() { return x("xwininfo -root -tree").find("560x264+680+0") != std::string::npos; }
  // Waits for the process to end; its exit code, or nothing when it is still running after `limit`.
  static std::optional<int> exit_code_within(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> code;
    eventually(
        [&] {
          int status = 0;
          if (waitpid(pid, &status, WNOHANG) != pid) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        },
        limit);
    return code;
  }
  static bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

  std::string x(const std::string& tool_and_args) {
    return qn::test::output_of("DISPLAY=" + xvfb_->display + " " + tool_and_args + " 2>/dev/null");
  }
  std::string settings_info() { return x("xwininfo -name 'quartzNook — Settings'"); }
  bool settings_viewable() { return settings_info().find("Map State: IsViewable") != std::string::npos; }
  bool settings_unmapped() { return settings_info().find("Map State: IsUnMapped") != std::string::npos; }
  std::string pixel(int px, int py) {
    const std::string out = x("import -window root -crop 1x1+" + std::to_string(px) + "+" + std::to_string(py) +
                              " -depth 8 txt:-");
    const auto hash = out.find('#', out.find("0,0:"));
    return hash == std::string::npos ? "" : out.substr(hash + 1, 6);
  }
  // Points at the close button, waits until the window has drawn the pointer over it (its glyph
  // darkens the centre), then clicks: pointing first, then pressing, as a hand would.
  void click_close() {
    x("xdotool mousemove 18 17");
    ASSERT_TRUE(eventually([&] { return pixel(18, 17) != "FF5F57"; })) << "no hover glyph";
    x("xdotool click 1");
  }
  // The settings window is up and has drawn its first frame.
  bool settings_drawn() { return settings_viewable() && pixel(18, 17) == "FF5F57"; }

  qn::test::TempDir home_;
  std::optional<qn::test::Xvfb> xvfb_;
  qn::test::PrivateBus bus_;
  qn::test::FakeWatcher watcher_{bus_.address()};
  std::vector<std::string> env_;
  std::vector<pid_t> started_;
  std::filesystem::path err_file_;
  int err_fd_ = -1;
};

TEST_F(ProgramOnXvfb, StartShowsTheUndecoratedSettingsWindowAndCloseOnlyHidesIt) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
  const std::string info = settings_info();
  EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 640"), std::string::npos) << info;
  EXPECT_EQ(pixel(36, 17), "FEBC2E");
  EXPECT_EQ(pixel(54, 17), "28C840");

  click_close();
  EXPECT_TRUE(eventually([&] { return settings_unmapped(); })) << settings_info();
  EXPECT_TRUE(alive(first));
  // Nothing was changed, so nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".config" / "quartzNook" / "config.json"));
}

TEST_F(ProgramOnXvfb, SecondStartHandsOverAndEndsAtOnce) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return settings_drawn(); }));
  click_close();
  ASSERT_TRUE(eventually([&] { return settings_unmapped(); }));

  const pid_t second = start();
  const auto code = exit_code_within(second, 5s);
  ASSERT_TRUE(code.has_value()) << "the second start kept running";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(eventually([&] { return settings_viewable(); })) << "the first instance's window was not raised";
  EXPECT_TRUE(alive(first));
}

TEST_F(ProgramOnXvfb, SilentStartShowsNothingUntilASecondStartAsks) {
  const pid_t first = start({"--silent"});
  // The tray icon registers with the shell; without it the program would open the settings window.
  EXPECT_EQ(watcher_.wait_for(1).size(), 1u);
  // The notch window appears; the settings window does not.
  ASSERT_TRUE(eventually([&] { return x("xwininfo -root -tree").find("560x264+680+0") != std::string::npos; }))
      << x("xwininfo -root -tree");
  EXPECT_EQ(settings_info().find("Map State"), std::string::npos) << settings_info();
  EXPECT_TRUE(alive(first));

  const pid_t second = start();
  EXPECT_EQ(exit_code_within(second, 5s), 0);
  EXPECT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
}

// The X server going away under the running program, as when the session ends: whichever thread
// notices first ends the process, once, with a non-zero status and one line; no crash, no race of
// exit handlers, in both modes (with the settings window open, and silent).
TEST_F(ProgramOnXvfb, LosingTheXServerEndsTheProgramOnceWithANonZeroStatus) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "settings window open");
    if (!xvfb_) {
      xvfb_ = qn::test::start_xvfb();
      ASSERT_TRUE(xvfb_.has_value());
    }
    const pid_t program = start(silent ? std::vector<std::string>{"--silent"} : std::vector<std::string>{},
                                {"DISPLAY=" + xvfb_->display});
    if (silent) {
      ASSERT_TRUE(eventually([&] { return notch_shown(); })) << x("xwininfo -root -tree");
    } else {
      ASSERT_TRUE(eventually([&] { return settings_drawn(); })) << settings_info();
    }
    ASSERT_EQ(::ftruncate(err_fd_, 0), 0);
    xvfb_.reset();  // the server ends
    const auto code = exit_code_within(program, 10s);
    ASSERT_TRUE(code.has_value()) << "the program kept running without its display";
    EXPECT_NE(*code, -1) << "ended by a signal";
    EXPECT_NE(*code, 0);
    const auto lines = stderr_lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("[quartzNook] the X display went away, ending: ")) << lines[0];
  }
}

// Started where no display can be opened, the program says so in one line and ends with 1 rather
// than ending quietly, as if all was well.
TEST_F(ProgramOnXvfb, WithoutADisplayTheStartSaysWhyAndFails) {
  struct Case {
    std::string env;
    std::string line;
  };
  const Case cases[] = {
      {"DISPLAY", "[quartzNook] cannot open the X display: DISPLAY is not set"},
      {"DISPLAY=:4711", "[quartzNook] cannot open the X display: \":4711\" does not accept a connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    ASSERT_EQ(::ftruncate(err_fd_, 0), 0);
    ASSERT_EQ(::lseek(err_fd_, 0, SEEK_SET), 0);
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--silent"}}) {
      const pid_t program = start(args, {c.env});
      EXPECT_EQ(exit_code_within(program, 10s), 1);
    }
    EXPECT_EQ(stderr_lines(), (std::vector<std::string>{c.line, c.line}));
  }
  // It has not touched the configuration.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".config" / "quartzNook"));
}

}  // namespace
