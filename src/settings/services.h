#pragma once
// What the settings window needs from the rest of the program, handed in at creation so the
// window's rules run against fakes in tests. The composition root (main/system.h) gives the real ones.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/config.h"
#include "app/config_file.h"
#include "app/updater.h"
#include "base/clock.h"
#include "clock/prayer.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/folder_picker.h"
#include "platform/known_folders.h"
#include "platform/power_source.h"
#include "platform/shell.h"

namespace qn::settings {

struct SettingsServices {
  std::shared_ptr<platform::Autostart> autostart;
  // Read through the window's own power cache, at most every 10 s.
  std::shared_ptr<platform::PowerSource> power_source;
  const Clock* clock = &system_clock();
  // Starts the window's own prayer service, once, at creation; it feeds the prayer sub-page's
  // preview. Empty: a service that never answers.
  std::function<std::shared_ptr<clock::PrayerService>()> start_prayer_service;
  // Saves the configuration file: prepared with the shared record's write lock held, written after.
  // Empty steps: nothing is saved.
  app::ConfigSaver save_config{nullptr, nullptr};
  // The full path of the running program, or nothing when it cannot be found.
  std::function<std::optional<std::filesystem::path>()> executable_path;

  // The About page's copy button. Empty: nothing is copied (the feedback still shows).
  std::shared_ptr<platform::Clipboard> clipboard;
  // The receive folder's "Buka Folder" and the About page's mail link. Empty: nothing opens.
  std::shared_ptr<platform::Shell> shell;
  // The receive folder's "Pilih Folder...". Empty: the desktop has no folder dialog, and the button
  // does nothing.
  std::shared_ptr<platform::FolderPicker> folder_picker;
  // Where the default receive folder lies (the documents and temporary folders); none: only a
  // configured one is shown.
  std::shared_ptr<const platform::KnownFolders> folders;

  // The updater behind the About page: the state it reads every frame, and the two starts of its
  // buttons (each marks the state busy before its thread runs). Empty starts do nothing.
  app::UpdateStateCell* update_state = &app::UPDATE_STATE;
  std::function<void()> start_update_check;
  std::function<bool()> start_installer_download;
};

}  // namespace qn::settings
