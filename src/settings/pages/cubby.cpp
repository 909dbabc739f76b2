#include "settings/pages/cubby.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/numeric.h"
#include "platform/atomic_file.h"
#include "settings/layout.h"
#include "settings/widgets.h"
#include "shelf/receive_files.h"

namespace qn::settings {
namespace {

ImDrawList* draw_list() { return ImGui::GetWindowDrawList(); }

constexpr float DIVIDER_SPACE = 10.0f;

void download_glyph(ImDrawList* dl, ImVec2 c, ImU32 colour) {
  draw_line(dl, ImVec2(c.x, c.y - 6.5f), ImVec2(c.x, c.y + 2.5f), colour, 1.5f);
  draw_line(dl, ImVec2(c.x - 3.8f, c.y - 1.2f), ImVec2(c.x, c.y + 2.8f), colour, 1.5f);
  draw_line(dl, ImVec2(c.x + 3.8f, c.y - 1.2f), ImVec2(c.x, c.y + 2.8f), colour, 1.5f);
  draw_line(dl, ImVec2(c.x - 6.5f, c.y + 6.0f), ImVec2(c.x + 6.5f, c.y + 6.0f), colour, 1.5f);
}

void shelf_folder_row(const SettingsApp& app, std::string& save_dir, const std::filesystem::path& folder) {
  Row row(28.0f);
  if (text_button_at("Pilih Folder...", row.left(ImVec2(112.0f, 28.0f)))) {
    choose_receive_folder(app.services.folder_picker.get(), save_dir);
  }
  if (text_button_at("Buka Folder", row.left(ImVec2(98.0f, 28.0f)))) {
    (void)open_receive_folder(folder, app.services.shell.get());
  }
  // Only while a folder of the user's is set; the default applies from this frame's save on.
  if (non_blank(save_dir) && text_button_at("Default", row.left(ImVec2(74.0f, 28.0f)))) save_dir.clear();
}

void alias_row(std::string& alias) {
  const TextFieldLook look{.width = 176.0f, .padding = {4.0f, 2.0f}, .framed = false, .hint = "Cubby"};
  Row row(34.0f);
  draw_text(draw_list(), "Nama perangkat di HP", ImVec2(row.rect().Min.x, row.rect().GetCenter().y),
            Anchor::LeftCenter, 13.0f, LIGHT_TEXT);
  const ImRect box = row.right(ImVec2(look.width + 20.0f, text_field_height(look) + 12.0f));
  fill_rect(draw_list(), box.Min, box.Max, CONTROL_FILL, 8.0f);
  stroke_rect(draw_list(), box.Min, box.Max, premultiplied(22, 22, 24, 22), 8.0f, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(box.Min.x + 10.0f, box.Min.y + 6.0f));
  // A blank alias is saved as it is; the loader puts "Cubby" back at the next start.
  (void)text_field("localsend_alias", alias, look);
}

void card_shelf_settings(const SettingsApp& app, app::AppConfig& c) {
  toggle_row("Aktifkan Cubby di notch",
             "Di HP (Android / iOS), cukup install dan gunakan aplikasi gratis LocalSend — perangkat PC ini otomatis "
             "terdeteksi karena kompatibel penuh dengan protokol LocalSend v2. Mendukung berkas, media, dan teks "
             "(otomatis salin ke clipboard).",
             c.localsend_enabled);
  add_space(10.0f);
  alias_row(c.localsend_alias);
  row_divider(DIVIDER_SPACE);

  const std::filesystem::path folder = effective_receive_dir(app, c);
  label("Folder penyimpanan file masuk", 12.5f, LIGHT_TEXT);
  add_space(3.0f);
  label(folder.string(), 11.0f, ACCENT, Family::Proportional, ImGui::GetContentRegionAvail().x);
  add_space(8.0f);
  shelf_folder_row(app, c.localsend_save_dir, folder);
  row_divider(DIVIDER_SPACE);

  // The slider works on a float; the megabytes are written back every frame, so a stored limit
  // outside the slider's range stays as it is until the slider is moved.
  float max_mb = static_cast<float>(c.localsend_max_mb);
  slider_row("Batas ukuran maksimal per kiriman", max_mb, 25.0f, 1024.0f, 25.0f, "MB");
  c.localsend_max_mb = saturate_round<uint32_t>(max_mb);
  add_space(4.0f);
  label(fmt::format("Port standby: {} (LocalSend Desktop tetap aman di port 53317)", c.localsend_port), 11.5f,
        GREY_TEXT);
}

}  // namespace

std::filesystem::path effective_receive_dir(const SettingsApp& app, const app::AppConfig& c) {
  return shelf::receive_dir(c.localsend_save_dir, app.services.folders.get());
}

void card_shelf_tile(const SettingsApp& app, app::AppConfig& c, ImU32 accent, std::optional<FeaturePage>& next) {
  ImDrawList* dl = draw_list();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The halo and the badge show the switch as the frame began, like the card's outline; a click on
  // the switch recolours them from the next frame on.
  const bool on = c.localsend_enabled;
  // Behind everything else of the tile, and kept inside the card (its margin is 16): spilling over
  // the heading above, the faint disc would read as a stray circle.
  if (on) {
    dl->PushClipRect(ImVec2(origin.x - 16.0f, origin.y - 16.0f), ImVec2(origin.x + 1e5f, origin.y + 1e5f), true);
    fill_circle(dl, ImVec2(origin.x + 18.0f, origin.y + 10.0f), 56.0f, with_alpha(accent, 14));
    dl->PopClipRect();
  }

  const char* title = "Cubby · LocalSend v2";
  const std::string info =
      fmt::format("Alias: {} · Port {} · Maks {} MB per kiriman", c.localsend_alias, c.localsend_port,
                  c.localsend_max_mb);
  const ImVec2 title_size = text_size(title, 14.0f);
  const float title_line_h = std::max(title_size.y, 18.0f);
  const float info_h = text_size(info, 11.5f).y;
  const float column_h = title_line_h + 2.0f + info_h;
  {
    Row header(std::max(38.0f, column_h));
    const ImRect icon = header.left(ImVec2(38.0f, 38.0f));
    fill_rect(dl, icon.Min, icon.Max, with_alpha(accent, 34), 10.0f);
    stroke_rect(dl, icon.Min, icon.Max, with_alpha(accent, 100), 10.0f, 1.0f);
    download_glyph(dl, icon.GetCenter(), accent);
    (void)toggle_switch_at("localsend_enabled", header.right(ImVec2(42.0f, 24.0f)), c.localsend_enabled);

    header.skip_left(6.0f);
    const ImRect column = header.left(ImVec2(std::max(header.free_width(), 0.0f), column_h));
    const float title_cy = column.Min.y + title_line_h * 0.5f;
    draw_text(dl, title, ImVec2(column.Min.x, title_cy), Anchor::LeftCenter, 14.0f, LIGHT_TEXT);
    const ImVec2 badge_min(column.Min.x + title_size.x + ImGui::GetStyle().ItemSpacing.x, title_cy - 9.0f);
    const ImVec2 badge_max(badge_min.x + 56.0f, badge_min.y + 18.0f);
    fill_rect(dl, badge_min, badge_max, on ? with_alpha(accent, 32) : with_alpha(GREY_TEXT, 32), 9.0f);
    draw_text(dl, on ? "Siaga" : "Nonaktif", ImVec2((badge_min.x + badge_max.x) * 0.5f, title_cy), Anchor::Center,
              10.0f, on ? accent : GREY_TEXT);
    draw_text(dl, fit_text(info, 11.5f, column.GetWidth()), ImVec2(column.Min.x, column.Min.y + title_line_h + 2.0f),
              Anchor::LeftTop, 11.5f, GREY_TEXT);
  }
  row_divider(DIVIDER_SPACE);

  const char* tagline = "Terima file, foto & teks langsung dari HP (Android/iOS)";
  const float tagline_h = text_size(tagline, 11.8f).y;
  const std::string folder_line = "Folder: " + effective_receive_dir(app, c).string();
  const float folder_h = text_size(folder_line, 10.5f).y;
  Row footer(std::max(28.0f, tagline_h + 1.0f + folder_h));
  if (text_button_at("Konfigurasi ›", footer.right(ImVec2(108.0f, 28.0f)))) next = FeaturePage::Cubby;
  const float text_w = std::max(footer.free_width(), 0.0f);
  const ImRect column = footer.left(ImVec2(text_w, tagline_h + 1.0f + folder_h));
  draw_text(dl, tagline, column.Min, Anchor::LeftTop, 11.8f, DIMMED_TEXT);
  draw_text(dl, fit_text(folder_line, 10.5f, text_w), ImVec2(column.Min.x, column.Min.y + tagline_h + 1.0f),
            Anchor::LeftTop, 10.5f, GREY_TEXT);
}

void draw_cubby_page(PageContext& page) {
  section_heading("Cubby · Kompatibel dengan protokol LocalSend v2");
  card_frame([&](float) { card_shelf_settings(page.app, page.working); });
}

std::optional<std::filesystem::path> open_receive_folder(const std::filesystem::path& folder,
                                                         platform::Shell* shell) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) return std::nullopt;
  // Made as the shelf makes its receive folder: each new folder owner-only.
  (void)platform::create_private_folders(absolute);
  // A setting that names a file is not opened: the desktop would run or open the file itself.
  if (!std::filesystem::is_directory(absolute, ec) || shell == nullptr) return std::nullopt;
  (void)shell->open(absolute);
  return absolute;
}

void choose_receive_folder(platform::FolderPicker* picker, std::string& save_dir) {
  if (picker == nullptr) return;
  if (auto chosen = non_blank(picker->pick_folder(FOLDER_DIALOG_TITLE))) save_dir = std::move(*chosen);
}

}  // namespace qn::settings
