#pragma once
// The program's start: one instance per user (a second start hands over to the running one and
// ends), the shared configuration, the first update check, the open-settings channel, the overlay
// thread, and finally the settings window on the calling thread.
#include <chrono>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "app/config.h"
#include "app/config_file.h"
#include "app/flags.h"
#include "base/shared.h"
#include "platform/instance_lock.h"
#include "platform/message_windows.h"

namespace qn::app {

inline constexpr std::string_view INSTANCE_LOCK_NAME = "QuartzNook.SingleInstance";
inline constexpr std::string_view SILENT_SWITCH = "--silent";
// A second start looks for the running instance's tray window this often, pausing after every miss,
// so it gives up after about half a second.
inline constexpr int HANDOFF_ATTEMPTS = 10;
inline constexpr std::chrono::milliseconds HANDOFF_PAUSE{50};
inline constexpr std::string_view OVERLAY_THREAD_NAME = "quartzNook overlay";

// Everything the start-up touches, so that tests can script it. The references must outlive the call;
// the instance lock is held for as long as its object lives, so main keeps it to the end.
struct EntryDeps {
  platform::InstanceLock& instance_lock;
  platform::MessageWindows& message_windows;
  // The pause between two hand-off attempts.
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  // Empty: the defaults.
  std::function<AppConfig()> load_config;
  // Returns at once; the check runs on a thread of its own. Empty: no check.
  std::function<void()> start_update_check;
  // Starts the overlay thread with the shared configuration; false when it could not be started.
  // Empty: there is no overlay, as when it could not be started.
  std::function<bool(SharedConfig)> start_overlay;
  // Runs the settings window for its whole life on the calling thread. Empty: no window.
  std::function<void(SharedConfig)> run_settings_window;
  // Where the open-settings channel's sending end is published.
  OnceCell<SettingsRequestSender>& settings_request_sender = SETTINGS_REQUEST_SENDER;
  // Whether the desktop's display can be opened, asked once this start is the first instance; the
  // error names the display and why it cannot be used. Empty: not asked.
  std::function<std::expected<void, std::string>()> check_display;
  // Where a start that cannot go on says why, in one line.
  std::FILE* err = stderr;
};

// The lines of a start that ends at once with exit code 1 (each followed by a line break).
inline constexpr std::string_view LOCK_UNAVAILABLE_LINE =
    "[quartzNook] not starting: the single-instance lock cannot be taken (the runtime folder is unusable and "
    "another user holds the lock's other name)";
inline constexpr std::string_view NO_DISPLAY_PREFIX = "[quartzNook] cannot open the X display: ";

// Whether any argument, the program path included, is exactly "--silent" (case-sensitive).
bool is_silent_start(std::span<const std::string> args);

// The whole start-up; returns the process's exit code. A second start posts the hand-off message to
// the running instance's tray window and returns 0 without reading the configuration. A silent start
// waits for the first open-settings request before it runs the settings window, unless the overlay
// (the only thing that can make a request) did not start: then the window runs at once. A start
// whose instance lock is unavailable, or that has no display, writes one line to `err` and returns 1
// before it reads the configuration.
int run_entry(const EntryDeps& deps, std::span<const std::string> args);

// Starts `body` with the configuration on the detached thread "quartzNook overlay"; false when the
// thread could not be started. What main hands run_entry as start_overlay.
bool spawn_overlay_thread(std::function<void(SharedConfig)> body, SharedConfig config);

}  // namespace qn::app
