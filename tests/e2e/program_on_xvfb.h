#pragma once
// The built program on a private Xvfb display with a temporary home, a session bus whose
// notification-area watcher the tray registers with, and its web services on a loopback server:
// starting it, looking at its windows and pixels, and pointing and clicking at them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/inotify.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/desktop.h"
#include "support/fake_watcher.h"
#include "support/http_test_server.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"
#include "support/x11_desktop.h"

namespace qn::test {

// The tray's "Keluar", as the shell's menu would send it (the fourth entry) to the tray registered
// as `service` on the bus at `bus_address`; false when the call did not go through.
inline bool quit_from_tray(const std::string& bus_address, const std::string& service) {
  sd_bus* bus = connect_bus(bus_address);
  if (bus == nullptr) return false;
  const int r = sd_bus_call_method(bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr,
                                   nullptr, "isvu", 4, "clicked", "s", "", 0u);
  sd_bus_flush_close_unref(bus);
  return r >= 0;
}

class ProgramOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = start_xvfb();
    ASSERT_TRUE(xvfb_.has_value()) << "Xvfb could not be started";
    // A desktop with a notification area: a session bus with a watcher the tray registers with.
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(watcher_.ok());
    env_ = program_environment(home_.path(), xvfb_->display, bus_.address());
    // Every web service the program may ask points at the loopback server: no test reaches the
    // outside, and a test scripts the answers it needs.
    for (const char* service : {"ALADHAN", "IPGEO1", "IPGEO2", "NAGER", "LRCLIB", "NETEASE", "CHAT", "CURRENCY",
                                "CRYPTO", "WEATHER", "TRANSLATE1", "TRANSLATE2", "SEARCH", "NEWS_SEARCH", "NEWS_CNN",
                                "NEWS_ANTARA", "NEWS_CNBC", "NEWS_TEMPO", "NEWS_DETIK", "NEWS_BBC", "NEWS_ALJAZEERA"})
      env_.push_back("QUARTZNOOK_" + std::string(service) + "_URL=" + services_.origin());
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

  // Starts the program; `env_changes` ("NAME=value", or a bare "NAME" to remove one) apply on top
  // of the test's environment. Its standard error goes to a file, read by stderr_lines().
  pid_t start(std::vector<std::string> extra_args = {}, std::vector<std::string> env_changes = {}) {
    std::vector<std::string> argv{QN_BINARY_DIR "/quartznook"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::vector<std::string> env = env_;
    env.insert(env.end(), env_changes.begin(), env_changes.end());
    if (err_fd_ < 0) {
      err_file_ = home_.path() / "stderr";
      err_fd_ = ::open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    }
    const pid_t pid = spawn_with_env(argv, env, -1, err_fd_);
    started_.push_back(pid);
    return pid;
  }
  // What the started programs wrote to standard error so far, as lines; forget_stderr() starts anew.
  std::vector<std::string> stderr_lines() {
    std::vector<std::string> lines;
    std::ifstream in(err_file_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void forget_stderr() {
    if (err_fd_ >= 0) (void)!::ftruncate(err_fd_, 0);
  }
  // The notch window is on the screen, at the top centre of the 1920-wide display.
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
    return output_of("DISPLAY=" + xvfb_->display + " " + tool_and_args + " 2>/dev/null");
  }
  std::string settings_info() { return x("xwininfo -name 'quartzNook — Settings'"); }
  bool settings_viewable() { return settings_info().find("Map State: IsViewable") != std::string::npos; }
  // Closed with "×": the window is let go with its drawing context, so none of its name is found.
  bool settings_hidden() { return settings_info().find("Window id:") == std::string::npos; }
  // A screen pixel as "RRGGBB"; empty when the screen cannot be read there.
  std::string pixel(int px, int py) {
    const auto p = read_screen(xvfb_->display, px, py, 1, 1);
    return p.empty() ? "" : hex(p[0]);
  }
  static std::string hex(const std::array<uint8_t, 3>& p) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", p[0], p[1], p[2]);
    return text;
  }
  // Points at the close button, waits until the window has drawn the pointer over it (its glyph
  // darkens the centre), then clicks: pointing first, then pressing, as a hand would.
  void click_close() {
    // Each look moves the pointer off and back again: a move made before the window took its first
    // frame would otherwise be the only one it ever gets, and a loaded machine can lose that race.
    ASSERT_TRUE(eventually([&] {
      x("xdotool mousemove 24 22 mousemove 18 17");
      return pixel(18, 17) != "FF5F57";
    })) << "no hover glyph";
    x("xdotool click 1");
  }
  // The settings window is up and has drawn its first frame.
  bool settings_drawn() { return settings_viewable() && pixel(18, 17) == "FF5F57"; }
  // Points at (px, py), gives the window a moment to take the move in, then clicks there.
  void click_at(int px, int py) {
    x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    x("xdotool click 1");
  }
  // Clicks the settings window's sidebar entry at height `py` and waits until the window shows it
  // chosen (in its section's tint, drawn once the page has changed; an entry not chosen is grey,
  // pointed at or not). The next click then meets the new page: on a loaded machine a click sent
  // before the window has taken the one before it can arrive in the same batch of input and wait
  // there unseen.
  void open_section(int py) {
    click_at(SIDEBAR_X, py);
    const auto chosen = [&] {
      const auto p = read_screen(xvfb_->display, SIDEBAR_HIGHLIGHT_X, py, 1, 1);
      return !p.empty() && std::max({p[0][0], p[0][1], p[0][2]}) - std::min({p[0][0], p[0][1], p[0][2]}) >= 6;
    };
    ASSERT_TRUE(eventually(chosen)) << "the sidebar entry at " << py << " was not chosen: "
                                    << pixel(SIDEBAR_HIGHLIGHT_X, py);
  }
  // Waits until the rectangle has stood still for a moment: what a click or a turn of the wheel
  // set moving (a scroll, a page coming in) has come to rest.
  bool screen_settles(int px, int py, int width, int height) {
    auto before = read_screen(xvfb_->display, px, py, width, height);
    return eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto now = read_screen(xvfb_->display, px, py, width, height);
      const bool still = !now.empty() && now == before;
      before = std::move(now);
      return still;
    });
  }
  // The screen's pixels of a row or a column as "RRGGBB", from (px, py) on, `n` long.
  std::vector<std::string> line_of_pixels(int px, int py, int n, bool across) {
    const auto read = read_screen(xvfb_->display, px, py, across ? n : 1, across ? 1 : n);
    std::vector<std::string> found(static_cast<size_t>(n));
    for (size_t i = 0; i < read.size() && i < found.size(); ++i) found[i] = hex(read[i]);
    return found;
  }

  // The colours of a screen rectangle, row by row.
  std::vector<std::array<int, 3>> pixels(int px, int py, int width, int height) {
    std::vector<std::array<int, 3>> found;
    for (const auto& p : read_screen(xvfb_->display, px, py, width, height)) found.push_back({p[0], p[1], p[2]});
    return found;
  }
  template <class Test>
  int count_pixels(int px, int py, int width, int height, Test test) {
    int n = 0;
    for (const auto& p : pixels(px, py, width, height)) n += test(p) ? 1 : 0;
    return n;
  }
  int pixel_sum(int px, int py) {
    const auto p = pixels(px, py, 1, 1);
    return p.empty() ? -1 : p[0][0] + p[0][1] + p[0][2];
  }
  // The green of today's disc and of the focus timer's dial.
  static bool is_today_green(const std::array<int, 3>& p) {
    return p[0] < 110 && p[1] > 150 && p[2] > 80 && p[2] < 190;
  }
  static bool is_near_white(const std::array<int, 3>& p) { return p[0] > 225 && p[1] > 225 && p[2] > 225; }

  // A configuration with only the chat page and the service key "kunci", and no key from the
  // environment.
  void only_the_chat_page() {
    std::filesystem::create_directories(config_dir());
    std::ofstream(config_file()) << R"({"sumopod_api_key": "kunci", "pages": [{"id": "OrvexAi", "enabled": true},)"
                                 << R"({"id": "ClockCalendar", "enabled": false}, {"id": "Media", "enabled": false},)"
                                 << R"({"id": "Prayer", "enabled": false}, {"id": "Shelf", "enabled": false},)"
                                 << R"({"id": "Timer", "enabled": false}]})";
    env_.push_back("QUARTZNOOK_AI_API_KEY=");
  }

  std::filesystem::path config_dir() const { return home_.path() / ".config" / "quartzNook"; }
  std::filesystem::path config_file() const { return config_dir() / "config.json"; }
  std::string config_text() const {
    std::ifstream in(config_file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The settings window's sidebar: where its entries are clicked, and a spot of their fill.
  static constexpr int SIDEBAR_X = 85, SIDEBAR_HIGHLIGHT_X = 150;

  HttpTestServer services_;
  TempDir home_;
  std::optional<Xvfb> xvfb_;
  PrivateBus bus_;
  FakeWatcher watcher_{bus_.address()};
  std::vector<std::string> env_;
  std::vector<pid_t> started_;
  std::filesystem::path err_file_;
  int err_fd_ = -1;
};

// Counts the writes of the configuration file: each save renames a finished temporary file onto it.
class SaveCounter {
 public:
  explicit SaveCounter(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (fd_ >= 0) (void)inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SaveCounter() {
    if (fd_ >= 0) close(fd_);
  }
  SaveCounter(const SaveCounter&) = delete;
  SaveCounter& operator=(const SaveCounter&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Saves seen so far.
  int saves() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && std::string(e->name) == "config.json") ++saves_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return saves_;
  }

 private:
  int fd_;
  int saves_ = 0;
};

}  // namespace qn::test
