/*
 * Supplies settings tests with services that record what they are asked and answer from values a
 * test can change. Harness owns the fakes, and services() connects them to the application under
 * test. A test sets a reading, runs the code, then looks at the recorded calls, counters and saved
 * configurations.
 */
#pragma once
// Scripted stand-ins for what the settings window talks to: the window shell, the autostart
// entry, the power poll and the configuration file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "base/clock.h"
#include "base/shared.h"
#include "clock/prayer.h"
#include "platform/fake/fake_autostart.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_folder_picker.h"
#include "platform/fake/fake_known_folders.h"
#include "platform/fake/fake_power_source.h"
#include "platform/fake/fake_shell.h"
#include "settings/settings_app.h"

namespace qn::settings::testing {

// Logs window commands as words in call order, so a test can compare a whole sequence. It is a
// different type from the platform::FakeShell that Harness holds.
class FakeShell final : public WindowShell {
 public:
  std::vector<std::string> calls;
  // Empty until set_maximized runs or a test fills it, which stands for a state not yet known.
  std::optional<bool> reported_maximized;
  int close_requests = 0;

  void set_visible(bool v) override { calls.push_back(v ? "show" : "hide"); }
  void set_minimized(bool m) override { calls.push_back(m ? "minimize" : "unminimize"); }
  // Also updates what maximized() reports, so a caller that asks before toggling gets maximize
  // first and restore next.
  void set_maximized(bool m) override {
    calls.push_back(m ? "maximize" : "restore");
    reported_maximized = m;
  }
  std::optional<bool> maximized() const override { return reported_maximized; }
  void focus() override { calls.push_back("focus"); }
  void start_drag() override { calls.push_back("drag"); }
  // Hands out one pending request per call: with close_requests at 2, two calls return true and
  // the third false.
  bool take_close_request() override {
    if (close_requests == 0) return false;
    --close_requests;
    return true;
  }
  void cancel_close() override { calls.push_back("cancel-close"); }
  bool round_corners() override {
    calls.push_back("corners");
    return false;
  }
};

// Owns its strings, because the request passes views whose text may be gone when the test looks.
struct PrayerCall {
  clock::CalendarDate date;
  bool auto_location;
  std::string city, country;
  uint32_t method;
  bool operator==(const PrayerCall&) const = default;
};

// Records every request; answers with `state` (Loading until the test sets another).
class RecordingPrayer final : public clock::PrayerService {
 public:
  std::vector<PrayerCall> calls;
  clock::PrayerState state = clock::PrayerLoading{};
  void prayer_request(clock::CalendarDate date, bool auto_location, std::string_view city, std::string_view country,
                      uint32_t method) override {
    calls.push_back({date, auto_location, std::string(city), std::string(country), method});
  }
  clock::PrayerState prayer_snapshot() const override { return state; }
  // Stays 0 even when a test replaces state, so a new state is not announced through this number.
  uint64_t generation() const override { return 0; }
};

// The services of one test, with everything they were asked recorded.
struct Harness {
  app::SharedConfig config = make_shared_record<app::AppConfig>();
  std::shared_ptr<platform::FakeAutostart> autostart = std::make_shared<platform::FakeAutostart>();
  std::shared_ptr<platform::FakePowerSource> power = std::make_shared<platform::FakePowerSource>();
  TestClock clock;
  std::shared_ptr<RecordingPrayer> prayer = std::make_shared<RecordingPrayer>();
  int prayer_starts = 0;
  // Filled when a save is prepared, in order: the size counts the saves and the last entry is the
  // newest.
  std::vector<app::AppConfig> saved;
  std::function<void()> on_save_write;  // runs as a save's file write begins
  std::optional<std::filesystem::path> exe = "/opt/quartz nook/quartznook";
  std::shared_ptr<platform::FakeClipboard> clipboard = std::make_shared<platform::FakeClipboard>();
  std::shared_ptr<platform::FakeShell> shell = std::make_shared<platform::FakeShell>();
  std::shared_ptr<platform::FakeFolderPicker> picker = std::make_shared<platform::FakeFolderPicker>();
  std::shared_ptr<platform::FakeKnownFolders> folders = std::make_shared<platform::FakeKnownFolders>();
  app::UpdateStateCell update;
  int update_checks = 0;
  int downloads = 0;

  Harness() {
    folders->docs = "/home/tester/Dokumen";
    power->battery = platform::SystemBattery{.ac_online = false, .percent = 37};
    power->bluetooth = {{"Buds", 64}};
  }

  // The callbacks capture this, and the clock and update cell go out as raw pointers, so the
  // Harness must stay alive and in place while the services are in use.
  SettingsServices services() {
    SettingsServices s;
    s.autostart = autostart;
    s.power_source = power;
    s.clock = &clock;
    s.start_prayer_service = [this] {
      ++prayer_starts;
      return prayer;
    };
    s.save_config.prepare = [this](const app::AppConfig& c) {
      saved.push_back(c);
      return app::PreparedSave{};
    };
    s.save_config.write = [this](const app::PreparedSave&) {
      // Calling an empty std::function throws, so the hook is tested first. By now saved already
      // holds the configuration.
      if (on_save_write) on_save_write();
    };
    // Reads exe at call time, so a test can change or clear it after the services were built.
    s.executable_path = [this] { return exe; };
    s.clipboard = clipboard;
    s.shell = shell;
    s.folder_picker = picker;
    s.folders = folders;
    s.update_state = &update;
    s.start_update_check = [this] { ++update_checks; };
    // Counts the call and reports success in one step: the first call gives 1 > 0.
    s.start_installer_download = [this] { return ++downloads > 0; };
    return s;
  }
};

}  // namespace qn::settings::testing
