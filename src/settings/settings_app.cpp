#include "settings/settings_app.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "settings/config_diff.h"

namespace qn::settings {

SettingsApp init_settings_app(app::SharedConfig config, SettingsServices services) {
  const bool present = services.autostart && services.autostart->is_enabled();
  config->write([&](app::AppConfig& c) { c.launch_on_startup = present; });
  SettingsApp app;
  app.prayer = services.start_prayer_service ? services.start_prayer_service() : nullptr;
  if (!app.prayer) app.prayer = std::make_shared<clock::AbsentPrayer>();
  app.power.force_next_poll(services.clock->now());
  app.config = std::move(config);
  app.services = std::move(services);
  return app;
}

namespace {

void write_autostart(const SettingsApp& app, bool on) {
  platform::Autostart* autostart = app.services.autostart.get();
  if (autostart == nullptr) return;
  // A failed write or removal leaves the entry as it was; the switch is saved all the same, and
  // the next start reads the entry's real state back.
  if (!on) {
    (void)autostart->disable();
    return;
  }
  std::optional<std::filesystem::path> program;
  if (app.services.executable_path) program = app.services.executable_path();
  if (program) (void)autostart->enable(*program);
}

}  // namespace

void repaint_after(SettingsApp& app, std::chrono::milliseconds delay) {
  const Instant due = app.services.clock->now() + delay;
  if (!app.repaint_due || due < *app.repaint_due) app.repaint_due = due;
}

void settings_update(SettingsApp& app, WindowShell& shell, std::atomic<bool>& show_requested,
                     const DrawPanels& panels) {
  app.repaint_due.reset();
  if (app.corners_pending) {
    // One attempt per window, whatever its outcome.
    (void)shell.round_corners();
    app.corners_pending = false;
  }
  if (show_requested.exchange(false)) {
    shell.set_visible(true);
    shell.set_minimized(false);
    shell.focus();
  }
  if (shell.take_close_request()) {
    // Closing only hides: the event loop keeps running and a show request brings it back.
    shell.cancel_close();
    shell.set_visible(false);
    return;
  }

  app::AppConfig working = app.config->read();
  const app::AppConfig before = working;

  app::PowerReading power;
  if (app.services.power_source) {
    power = app::poll_power_status(app.power, true, true, *app.services.power_source, *app.services.clock);
  }

  if (app.tab == SettingsTab::Features && app.feature_page == FeaturePage::PrayerSchedule) {
    // Every frame while the sub-page shows; the service passes on only a request that differs from
    // its last one, so a fetch starts when a value or the date changes.
    const CivilTime now = app.services.clock->local_now();
    app.prayer->prayer_request({now.year, now.month, now.day}, working.prayer_auto_location, working.prayer_city,
                               working.prayer_country, working.prayer_method);
  }

  if (panels) panels(app, working, power);

  if (working.launch_on_startup != before.launch_on_startup) write_autostart(app, working.launch_on_startup);

  if (!config_differs(before, working)) return;
  std::optional<app::PreparedSave> save;
  app.config->write([&](app::AppConfig& current) {
    // Only this frame's edits go onto the record as it is now, and the save's ticket is taken
    // before the lock is let go, so two savers can never leave an older record in the file. The
    // file itself is written after, so the overlay's copy never waits for the disk.
    if (apply_changed_fields(before, working, current) && app.services.save_config.prepare) {
      save = app.services.save_config.prepare(current);
    }
  });
  if (save && app.services.save_config.write) app.services.save_config.write(*save);
}

void choose_entry(SettingsTab& tab, FeaturePage& feature_page, SettingsTab chosen) {
  if (chosen == SettingsTab::Features && tab == SettingsTab::Features) feature_page = FeaturePage::Grid;
  tab = chosen;
}

void press_window_button(WindowShell& shell, WindowButton button) {
  switch (button) {
    case WindowButton::Close:
      shell.set_visible(false);
      break;
    case WindowButton::Minimize:
      shell.set_minimized(true);
      break;
    case WindowButton::Maximize:
      shell.set_maximized(!shell.maximized().value_or(false));
      break;
  }
}

float page_column_width(float available_width) { return std::max(available_width - 20.0f, 320.0f); }

}  // namespace qn::settings
