#pragma once
// Cubby, the LAN file shelf, in the settings window: its tile in the Fitur grid (state at a glance,
// the receiver's switch, the way to its sub-page) and the sub-page's card (device alias, receive
// folder, size limit).
#include <filesystem>
#include <optional>
#include <string>

#include "settings/pages/page.h"

namespace qn::settings {

// The folder received files go to now, from the working copy's setting.
std::filesystem::path effective_receive_dir(const SettingsApp& app, const app::AppConfig& config);

// The grid's "Transfer Nirkabel" card; its "Konfigurasi ›" asks for the Cubby sub-page in `next`.
void card_shelf_tile(const SettingsApp& app, app::AppConfig& config, ImU32 accent, std::optional<FeaturePage>& next);

// The Cubby sub-page's body under its header.
void draw_cubby_page(PageContext& page);

// "Buka Folder": the folder made absolute, created with its missing parents as the shelf makes them
// (each new one 0700; a failure is ignored), and handed to the desktop's file manager only when it
// is a folder. The path handed over, if any.
std::optional<std::filesystem::path> open_receive_folder(const std::filesystem::path& folder, platform::Shell* shell);

// "Pilih Folder...": the dialog's answer, stored as the dialog gave it when it is not blank.
void choose_receive_folder(platform::FolderPicker* picker, std::string& save_dir);

inline constexpr const char* FOLDER_DIALOG_TITLE = "Pilih Folder Penyimpanan Cubby";

}  // namespace qn::settings
