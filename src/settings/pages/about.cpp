/*
 * Draws the About page from top to bottom: update controls, a gradient banner, the name with its
 * version, then cards for program facts, contact, and credits with the settings reset.
 * draw_about_page fixes the order and passes each helper the state it needs. What must outlast a
 * frame, the time of the last copy and whether the credits are open, lives in SettingsApp; a reset
 * overwrites the working configuration. Parts that change without input ask for another frame
 * through repaint_after.
 */
#include "settings/pages/about.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/version.h"
#include "settings/layout.h"
#include "settings/widgets.h"

#ifndef QN_CONTACT_ADDRESS
// Used only when the build defines no address of its own. The card's text, the mail link and the
// copied text all take it from contact_address.
#define QN_CONTACT_ADDRESS "halo@quartznook.example"
#endif

namespace qn::settings {
namespace {

using namespace std::chrono_literals;

ImDrawList* draw_list() { return ImGui::GetWindowDrawList(); }

// Who made the program, as the information and contact cards name them.
constexpr const char* DEVELOPER = "Kuarsa Dev";
constexpr const char* STUDIO = "ORVEX Studio";

// The banner paints its corners with this colour, so it has to match what lies behind the banner.
constexpr ImU32 PANEL = rgb(12, 12, 14);

// The system this build runs on.
#if defined(__x86_64__)
constexpr const char* PLATFORM_TEXT = "Linux · X11 · x64";
#elif defined(__aarch64__)
constexpr const char* PLATFORM_TEXT = "Linux · X11 · arm64";
#else
constexpr const char* PLATFORM_TEXT = "Linux · X11";
#endif

// "0.6" of "0.6.1".
std::string major_minor(std::string_view version) {
  const size_t first = version.find('.');
  if (first == std::string_view::npos) return std::string(version);
  // With only one dot, as in "0.6", this is npos and substr keeps the whole text.
  const size_t second = version.find('.', first + 1);
  return std::string(version.substr(0, second));
}

std::string version_text() { return "v" + std::string(app::APP_VERSION); }

// The toolkit's own button in the theme's look, logged like the kit's; a disabled one is drawn
// faded and reports no click.
bool toolkit_button(const char* text, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text);
  ImGui::EndDisabled();
  // These read the last submitted item, so no other item may come between the button and here.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  log_item(text, min, max);
  const ImVec2 size = text_size(text, 12.5f);
  // ImGui draws the label itself, so its box is worked out again for the log: a 60-wide text on a
  // button from x 100 to 200 starts at 120.
  const ImVec2 at((min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f);
  // Repeats ImGui's fading in the logged colour: a DisabledAlpha of 0.6 gives an alpha of 153.
  log_text(text, at, ImVec2(at.x + size.x, at.y + size.y), 12.5f,
           enabled ? LIGHT_TEXT : with_alpha(LIGHT_TEXT, static_cast<int>(255 * ImGui::GetStyle().DisabledAlpha)));
  return clicked && enabled;
}

void update_section(SettingsApp& app) {
  label("Pembaruan perangkat lunak", 18.0f, LIGHT_TEXT);
  // One snapshot serves the whole section, so the status, the buttons and the pending update agree
  // within a frame. A click shows its effect with a later snapshot. Without the service a default
  // state is drawn.
  const app::UpdateState update =
      app.services.update_state != nullptr ? app.services.update_state->snapshot() : app::UpdateState{};
  label(update.status, 12.5f, LIGHT_TEXT, Family::Proportional, ImGui::GetContentRegionAvail().x);
  // The button stands left of the && because calling it is what draws it; the other way round it
  // would vanish when the service is not set.
  if (toolkit_button("Periksa pembaruan", !update.checking) && app.services.start_update_check) {
    app.services.start_update_check();
  }
  if (update.pending) {
    label(update.pending->changelog, 12.5f, LIGHT_TEXT, Family::Proportional, ImGui::GetContentRegionAvail().x);
    // The updater marks the state busy before its thread runs, and clears it with the thread's
    // failure text when no thread can be started, so the buttons never stay disabled for nothing.
    if (toolkit_button("Unduh dan pasang", !update.checking) && app.services.start_installer_download) {
      (void)app.services.start_installer_download();
    }
  }
  // The status and the buttons follow the worker without input.
  if (update.checking) repaint_after(app, 250ms);
}

// Paints in layers, each over the one before: base fill, gradient, circles, corner cover and
// outline, then the plate, logo and texts. Moving a call changes what hides what.
void banner(const SettingsApp& app) {
  ImDrawList* dl = draw_list();
  const ImRect r = claim(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 152.0f));
  const float x = r.Min.x;
  const float y = r.Min.y;
  const float w = r.GetWidth();
  const float bottom = r.Max.y;
  const ImVec2 c = r.GetCenter();
  // The sun's circle reaches 118.56 above the banner, and the corner cover is a stroke lying
  // outside the rounded edge; the clip cuts both back to the rectangle, so of the cover only the
  // corners remain. Passing true also keeps the current clip, so a half-scrolled banner stays
  // inside its window.
  dl->PushClipRect(r.Min, r.Max, true);
  fill_rect(dl, r.Min, r.Max, rgb(200, 78, 26), 18.0f);

  // Seventeen columns of two vertices each, the top one at 2i and the bottom one at 2i + 1.
  std::array<ImVec2, 34> positions{};
  std::array<ImU32, 34> colours{};
  for (int i = 0; i <= 16; ++i) {
    const float u = x + static_cast<float>(i) / 16.0f * w;
    const GradientColumn column = banner_gradient_column(i);
    positions[static_cast<size_t>(2 * i)] = ImVec2(u, y);
    positions[static_cast<size_t>(2 * i + 1)] = ImVec2(u, bottom);
    colours[static_cast<size_t>(2 * i)] = column.top;
    colours[static_cast<size_t>(2 * i + 1)] = column.bottom;
  }
  std::array<uint16_t, 96> indices{};
  for (uint16_t i = 0; i < 16; ++i) {
    // Strip i joins column i to the next with two triangles. For i = 3 they are 6, 7, 8 and 7, 8,
    // 9, stored at indices 18 to 23; sixteen strips fill all 96.
    const uint16_t k = static_cast<uint16_t>(2 * i);
    const std::array<uint16_t, 6> quad{k, static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 2),
                                       static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 2),
                                       static_cast<uint16_t>(k + 3)};
    std::copy(quad.begin(), quad.end(), indices.begin() + 6 * i);
  }
  fill_mesh(dl, positions, colours, indices);

  // Horizontal positions follow the width, but the vertical offsets and radii are fixed numbers,
  // so they do not adapt if the banner's height is changed.
  const ImVec2 sun(x + 0.68f * w, y + 21.28f);
  fill_circle(dl, sun, 139.84f, rgba(255, 224, 170, 48));
  stroke_circle(dl, sun, 139.84f, rgba(255, 245, 225, 110), 2.0f);
  fill_circle(dl, ImVec2(x + 0.14f * w, bottom + 28.0f), 129.2f, rgba(210, 32, 108, 76));
  // The panel's colour around the rounded shape hides the square corners of what lies under it.
  stroke_rect(dl, ImVec2(r.Min.x - 4.0f, r.Min.y - 4.0f), ImVec2(r.Max.x + 4.0f, r.Max.y + 4.0f), PANEL, 22.0f, 8.0f);
  stroke_rect(dl, r.Min, r.Max, rgba(255, 255, 255, 42), 18.0f, 1.0f);

  // The plate is 34 square, with its centre 108 left of and 2 above the banner's centre.
  const ImVec2 plate_min(c.x - 108.0f - 17.0f, c.y - 2.0f - 17.0f);
  const ImVec2 plate_max(plate_min.x + 34.0f, plate_min.y + 34.0f);
  fill_rect(dl, plate_min, plate_max, rgba(12, 12, 14, 96), 10.0f);
  stroke_rect(dl, plate_min, plate_max, rgba(255, 255, 255, 75), 10.0f, 1.0f);
  // A zero texture means there is no logo to draw; the plate then stays empty. The inset of 6 on
  // each side leaves 22 square for the image.
  if (app.logo != 0) {
    draw_image(dl, app.logo, ImVec2(plate_min.x + 6.0f, plate_min.y + 6.0f), ImVec2(plate_max.x - 6.0f, plate_max.y - 6.0f));
  }
  // The name and the version sit at fixed offsets from the centre and are not measured, so a
  // longer name would run towards the version instead of pushing it along.
  draw_text(dl, "quartzNook", ImVec2(c.x - 80.0f, c.y - 4.0f), Anchor::LeftCenter, 28.0f, WHITE);
  draw_text(dl, major_minor(app::APP_VERSION), ImVec2(c.x + 86.0f, c.y - 4.0f), Anchor::LeftCenter, 28.0f,
            rgba(255, 255, 255, 190));
  fill_rect(dl, ImVec2(sun.x - 31.0f, y + 38.28f), ImVec2(sun.x + 7.0f, y + 42.28f), rgba(255, 255, 255, 185), 2.0f);
  dl->PopClipRect();
}

void about_version_badge() {
  ImDrawList* dl = draw_list();
  const ImVec2 name = text_size("quartzNook", 24.0f);
  Row row(std::max(name.y, 22.0f));
  const ImRect text = row.left(name);
  draw_text(dl, "quartzNook", text.Min, Anchor::LeftTop, 24.0f, LIGHT_TEXT);
  // Comes on top of the item spacing that the row already added after the name.
  row.skip_left(4.0f);
  const ImRect badge = row.left(ImVec2(86.0f, 22.0f));
  fill_rect(dl, badge.Min, badge.Max, with_alpha(ACCENT, 32), 11.0f);
  stroke_rect(dl, badge.Min, badge.Max, with_alpha(ACCENT, 110), 11.0f, 1.0f);
  draw_text(dl, version_text() + " · Stable", badge.GetCenter(), Anchor::Center, 10.8f, ACCENT);
}

void info_divider() { row_divider(12.0f); }

void about_info_rows(const app::AppConfig& c) {
  info_row("Pengembang", fmt::format("{} · {}", DEVELOPER, STUDIO), "Indie Developer · Indonesia", rgb(255, 92, 92));
  info_divider();
  info_row("Mesin & Arsitektur", "Cairo & Pango di atas X11, C++23",
           "Ringan di memori dan CPU, animasi pegas critically damped 60 fps", rgb(249, 115, 22));
  info_divider();
  // Two equal columns with a gap of 16 between them: 500 available gives 242 each. Below 296 the
  // floor of 140 takes over.
  const float cw = std::max((ImGui::GetContentRegionAvail().x - 16.0f) * 0.5f, 140.0f);
  columns({[&] { info_row("Versi Aplikasi", version_text(), std::nullopt, rgb(76, 141, 255)); },
           [&] { info_row("Platform", PLATFORM_TEXT, std::nullopt, rgb(168, 85, 247)); }},
          cw, 16.0f, 46.0f);
  info_divider();
  const size_t pages = app::enabled_page_ids(c.pages).size();
  // The empty first body holds the left column open, so the count lines up under the platform
  // entry.
  columns({[] {}, [&] {
             info_row("Modul Notch Aktif", fmt::format("{} Halaman Aktif", pages), std::nullopt, ACCENT);
           }},
          cw, 16.0f, 46.0f);
}

void envelope(ImDrawList* dl, ImVec2 c) {
  const ImVec2 min(c.x - 7.5f, c.y - 5.25f);
  const ImVec2 max(c.x + 7.5f, c.y + 5.25f);
  stroke_rect(dl, min, max, CUBBY_ACCENT, 2.2f, 1.4f);
  // The two strokes run from near the upper corners to a point 1 below the centre and form the
  // flap; the inset of 1.5 keeps their ends off the outline's rounded corners.
  draw_line(dl, ImVec2(min.x + 1.5f, min.y + 1.5f), ImVec2(c.x, c.y + 1.0f), CUBBY_ACCENT, 1.4f);
  draw_line(dl, ImVec2(max.x - 1.5f, min.y + 1.5f), ImVec2(c.x, c.y + 1.0f), CUBBY_ACCENT, 1.4f);
}

// The icon is taken from the left and both buttons from the right before the text, which gets
// whatever width is left. Placing the text earlier would leave it no limit to be cut to.
void about_contact(SettingsApp& app, bool copied_recent) {
  ImDrawList* dl = draw_list();
  const std::string title = fmt::format("Hubungi Developer ({})", DEVELOPER);
  const std::string line = fmt::format("{} · Masukan, bug & kolaborasi", contact_address());
  const float title_h = text_size(title, 13.2f).y;
  const float line_h = text_size(line, 11.5f).y;
  const float stack_h = title_h + 2.0f + line_h;
  // High enough for the tallest item: the icon, the two text lines or the mail button.
  Row row(std::max({34.0f, stack_h, 32.0f}));
  const ImRect icon = row.left(ImVec2(34.0f, 34.0f));
  fill_rect(dl, icon.Min, icon.Max, with_alpha(CUBBY_ACCENT, 36), 9.0f);
  stroke_rect(dl, icon.Min, icon.Max, with_alpha(CUBBY_ACCENT, 95), 9.0f, 1.0f);
  envelope(dl, icon.GetCenter());

  if (accent_button_at("Kirim Email", row.right(ImVec2(94.0f, 32.0f))) && app.services.shell) {
    // No mail program is no message: the click simply does nothing.
    (void)app.services.shell->open_uri(feedback_mail_link());
  }
  row.skip_right(6.0f);
  if (text_button_at(copied_recent ? "Tersalin ✓" : "Salin", row.right(ImVec2(76.0f, 28.0f)))) {
    // The feedback shows even when the clipboard could not take the text.
    if (app.services.clipboard) (void)app.services.clipboard->set_text(contact_address());
    // Only the time is stored; the caller works out from it, on each frame, which label the button
    // shows.
    app.copied_at = app.services.clock->now();
  }

  row.skip_left(6.0f);
  // The free width already excludes the spacing beside the icon and the copy button. It turns
  // negative once the two ends cross, hence the floor of zero.
  const ImRect stack = row.left(ImVec2(std::max(row.free_width(), 0.0f), stack_h));
  // In a narrow window the lines give way to the buttons.
  draw_text(dl, fit_text(title, 13.2f, stack.GetWidth()), stack.Min, Anchor::LeftTop, 13.2f, LIGHT_TEXT);
  draw_text(dl, fit_text(line, 11.5f, stack.GetWidth()), ImVec2(stack.Min.x, stack.Min.y + title_h + 2.0f),
            Anchor::LeftTop, 11.5f, GREY_TEXT);
}

// Keep the count equal to the number of lines: with fewer lines the remaining pointers would be
// null, and label needs a real string for each.
constexpr std::array<const char*, 7> CREDITS = {
    "• Parley dengan persona Orvex Ai — Chat kontekstual, baca layar, math instan & Google Translate",
    "• Berita RSS Indonesia & Global — CNN Indonesia, Antara, CNBC, Tempo, Detik, BBC",
    "• API Publik Gratis — Kurs Rupiah (ExchangeRate-API), Crypto (CoinGecko), Cuaca (wttr.in)",
    "• LRCLIB & NetEase — Lirik otomatis tersinkronisasi real-time",
    "• Aladhan & Deteksi Lokasi Perangkat — Jadwal shalat harian otomatis & manual",
    "• Nager.Date — Hari libur nasional Indonesia",
    "• Protokol LocalSend v2 (Apache 2.0) — Interoperabilitas Cubby",
};

bool reset_defaults_button(const ImRect& r) {
  const Interaction in = interact("Reset ke Bawaan", "Reset ke Bawaan", r);
  fill_rect(draw_list(), r.Min, r.Max, with_alpha(ERROR_TEXT, in.hovered ? 46 : 26), 14.0f);
  stroke_rect(draw_list(), r.Min, r.Max, with_alpha(ERROR_TEXT, 96), 14.0f, 1.0f);
  draw_text(draw_list(), "Reset ke Bawaan", r.GetCenter(), Anchor::Center, 11.8f, ERROR_TEXT);
  return in.clicked;
}

// A reset replaces the whole working configuration at the end of this function, so the rows drawn
// earlier in the same frame still show the old values.
void about_credits(bool& credits_open, app::AppConfig& working) {
  ImDrawList* dl = draw_list();
  const ImRect header = claim(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 42.0f));
  const Interaction in = interact("credits", "Info fitur, protokol & sumber publik", header);
  if (in.hovered) fill_rect(dl, header.Min, header.Max, rgba(255, 255, 255, 10), 9.0f);
  const float cy = header.GetCenter().y;
  draw_text(dl, "Info fitur, protokol & sumber publik", ImVec2(header.Min.x + 6.0f, cy - 7.5f), Anchor::LeftCenter,
            13.0f, LIGHT_TEXT);
  draw_text(dl, "Parley, Cubby LocalSend v2, LRCLIB, Aladhan, RSS & lisensi", ImVec2(header.Min.x + 6.0f, cy + 8.5f),
            Anchor::LeftCenter, 11.2f, GREY_TEXT);
  // The chevron shows the state the frame began with; the list below follows the click at once.
  draw_text(dl, credits_open ? "⌄" : "›", ImVec2(header.Max.x - 8.0f, cy), Anchor::RightCenter, 16.0f, GREY_TEXT);
  if (in.clicked) credits_open = !credits_open;

  if (credits_open) {
    add_space(8.0f);
    CardStyle inner;
    inner.margin_x = inner.margin_y = 12.0f;
    inner.min_width = 0.0f;
    inner.rounding = 10.0f;
    inner.fill = rgb(19, 19, 22);
    inner.border = premultiplied(22, 22, 24, 22);
    card_frame(
        [&](float width) {
          // Closes up the lines inside this card only; the scope ends with the lambda, so the rows
          // below keep their usual spacing.
          SpacingScope spacing(ImGui::GetStyle().ItemSpacing.x, 4.0f);
          for (const char* line : CREDITS) label(line, 11.5f, DIMMED_TEXT, Family::Proportional, width);
          add_space(6.0f);
          label("Disclaimer: Cubby kompatibel dengan protokol terbuka LocalSend v2. quartzNook adalah produk "
                "independen dari pengembangnya dan tidak berafiliasi dengan tim resmi LocalSend.",
                11.0f, GREY_TEXT, Family::Proportional, width);
        },
        inner);
  }
  row_divider(10.0f);

  const char* title = "Reset pengaturan";
  const char* note = "Kembalikan seluruh konfigurasi quartzNook ke bawaan pabrik.";
  const float title_h = text_size(title, 13.0f).y;
  const float note_h = text_size(note, 11.2f).y;
  Row row(std::max(title_h + 2.0f + note_h, 28.0f));
  const ImRect stack = row.left(ImVec2(text_size(note, 11.2f).x, title_h + 2.0f + note_h));
  draw_text(dl, title, stack.Min, Anchor::LeftTop, 13.0f, LIGHT_TEXT);
  draw_text(dl, note, ImVec2(stack.Min.x, stack.Min.y + title_h + 2.0f), Anchor::LeftTop, 11.2f, GREY_TEXT);
  // No confirmation: the frame's save stores the defaults, the autostart entry included.
  if (reset_defaults_button(row.right(ImVec2(124.0f, 28.0f)))) working = app::AppConfig::defaults();
}

}  // namespace

std::string_view contact_address() { return QN_CONTACT_ADDRESS; }

// The subject is already percent-encoded (%20 is the space) and the address goes in unchanged, so
// it may hold only characters a mailto link allows.
std::string feedback_mail_link() { return fmt::format("mailto:{}?subject={}", contact_address(), "quartzNook%20Feedback"); }

// Blends linearly from the left edge (i = 0) to the right (i = 16). The top runs from 200, 78, 26
// to 246, 155, 76; halfway, at i = 8, it is 223, 117, 51, as lround takes 116.5 up. The clamp
// keeps channels in range for an i outside 0 to 16.
GradientColumn banner_gradient_column(int i) {
  const float t = static_cast<float>(i) / 16.0f;
  auto channel = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
  return {rgb(channel(200 + 46 * t), channel(78 + 77 * t), channel(26 + 50 * t)),
          rgb(channel(184 + 71 * t), channel(36 + 162 * t), channel(98 + 24 * t))};
}

bool copied_recently(const std::optional<Instant>& copied_at, Instant now) {
  if (!copied_at) return false;
  // A clock that reads earlier than the copy still counts as recent.
  if (now < *copied_at) return true;
  // Cutting to whole seconds does not shift the limit: 1.9 s becomes 1 and passes, 2.0 s does not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *copied_at) < 2s;
}

void draw_about_page(PageContext& page) {
  SettingsApp& app = page.app;
  update_section(app);
  banner(app);
  add_space(14.0f);
  about_version_badge();
  label("Utilitas notch yang ringan dan elegan untuk desktop Linux.", 12.2f, GREY_TEXT);
  row_divider(14.0f);
  card_frame([&](float) { about_info_rows(page.working); });
  add_space(14.0f);
  // Decided before the contact card handles its click, so the changed label first appears in the
  // frame after the click.
  const bool copied_recent = copied_recently(app.copied_at, app.services.clock->now());
  // The label returns to "Salin" on its own.
  if (copied_recent) repaint_after(app, 250ms);
  section_heading("Kontak & Dukungan");
  card_frame([&](float) { about_contact(app, copied_recent); });
  add_space(14.0f);
  section_heading("Informasi Lainnya");
  card_frame([&](float) { about_credits(app.credits_open, page.working); });
}

// A circled "i": the dot ends 1.4 above the centre and the stem starts 0.3 above it, leaving a gap
// of 1.1.
void draw_about_icon(ImDrawList* dl, ImVec2 c) {
  stroke_circle(dl, c, 5.5f, WHITE, 1.45f);
  fill_circle(dl, ImVec2(c.x, c.y - 2.3f), 0.9f, WHITE);
  draw_line(dl, ImVec2(c.x, c.y - 0.3f), ImVec2(c.x, c.y + 3.0f), WHITE, 1.45f);
}

}  // namespace qn::settings
