#include "settings/pages/notch_pages.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "settings/layout.h"
#include "settings/widgets.h"

namespace qn::settings {
namespace {

constexpr std::array<PageLabel, app::PAGE_KIND_COUNT> PAGE_LABELS{{
    {"Jam & Kalender", "Jam digital, baterai & kalender bulanan interaktif"},
    {"Musik & Lirik", "Pemutar media, lirik otomatis & kontrol volume sistem"},
    {"Jadwal Shalat", "Waktu shalat harian, hitung mundur & langit interaktif"},
    {"Cubby", "Kompatibel dengan protokol LocalSend — terima & kirim file sementara"},
    {"Timer & Fokus", "Mode Fokus Pomodoro, hitung mundur cepat & stopwatch"},
    {"Parley", "ORVEX-Ai chat asik, baca layar, kurs rupiah, math & translate"},
}};

constexpr float DIVIDER_SPACE = 10.0f;

// Positions in `pages` of the entries that are (or are not) enabled, in list order.
std::vector<size_t> positions(const std::vector<app::PageEntry>& pages, bool enabled) {
  std::vector<size_t> found;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (pages[p].enabled == enabled) found.push_back(p);
  }
  return found;
}

// The name above the description, 2 apart, at the top of an area `width` wide and at least 34 high.
float label_height(const PageLabel& l, float width) {
  return text_size(l.name, 13.5f).y + 2.0f + text_size(l.description, 11.0f, Family::Proportional, width).y;
}

void draw_label(const PageLabel& l, ImVec2 at, float width, ImU32 name_colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const LogRect name = draw_text(dl, l.name, at, Anchor::LeftTop, 13.5f, name_colour);
  draw_text(dl, l.description, ImVec2(at.x, name.y1 + 2.0f), Anchor::LeftTop, 11.0f, GREY_TEXT, Family::Proportional,
            width);
}

using MoveRequest = std::optional<std::pair<size_t, size_t>>;

void card_pages_shown(const std::vector<size_t>& shown, std::vector<app::PageEntry>& pages, MoveRequest& move) {
  if (shown.empty()) {
    label("Belum ada halaman aktif. Aktifkan salah satu di bawah.", 12.5f, GREY_TEXT);
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < shown.size(); ++i) {
    const size_t p = shown[i];
    if (i > 0) row_divider(DIVIDER_SPACE);
    // The entry's position is its identity: a kind listed twice has two rows, each editing its own entry.
    ImGui::PushID(static_cast<int>(p));
    const PageLabel& l = page_label(pages[p].id);
    const std::string number = std::to_string(i + 1);
    // The label area's width depends on where it starts, which the number decides.
    const float label_x = text_size(number, 12.5f).x + 10.0f + 4.0f + 62.0f + 10.0f + 6.0f;
    const float label_w = std::max(ImGui::GetContentRegionAvail().x - label_x - 122.0f, 120.0f);
    Row row(std::max(34.0f, label_height(l, label_w)));
    const ImRect n = row.left(text_size(number, 12.5f));
    draw_text(dl, number, n.Min, Anchor::LeftTop, 12.5f, GREY_TEXT);
    row.skip_left(4.0f);
    page_mock_tile_at(pages[p].id, row.left(ImVec2(62.0f, 34.0f)));
    row.skip_left(6.0f);
    draw_label(l, ImVec2(row.rect().Max.x - row.free_width(), row.rect().Min.y), label_w, LIGHT_TEXT);
    (void)toggle_switch_at(l.name, row.right(ImVec2(42.0f, 24.0f)), pages[p].enabled);
    row.skip_right(6.0f);
    const bool has_next = i + 1 < shown.size();
    if (arrow_button_at("↓", row.right(ImVec2(24.0f, 24.0f)), has_next)) move = std::pair{p, shown[i + 1]};
    row.skip_right(2.0f);
    if (arrow_button_at("↑", row.right(ImVec2(24.0f, 24.0f)), i > 0)) move = std::pair{p, shown[i - 1]};
    ImGui::PopID();
  }
}

void card_pages_hidden(const std::vector<size_t>& hidden, std::vector<app::PageEntry>& pages) {
  for (size_t i = 0; i < hidden.size(); ++i) {
    const size_t p = hidden[i];
    if (i > 0) row_divider(DIVIDER_SPACE);
    ImGui::PushID(static_cast<int>(p));
    const PageLabel& l = page_label(pages[p].id);
    const float label_w = std::max(ImGui::GetContentRegionAvail().x - (62.0f + 10.0f + 6.0f) - 60.0f, 120.0f);
    Row row(std::max(34.0f, label_height(l, label_w)));
    page_mock_tile_at(pages[p].id, row.left(ImVec2(62.0f, 34.0f)));
    row.skip_left(6.0f);
    draw_label(l, ImVec2(row.rect().Max.x - row.free_width(), row.rect().Min.y), label_w, DIMMED_TEXT);
    (void)toggle_switch_at(l.name, row.right(ImVec2(42.0f, 24.0f)), pages[p].enabled);
    ImGui::PopID();
  }
}

}  // namespace

const PageLabel& page_label(app::PageKind kind) { return PAGE_LABELS[static_cast<size_t>(kind)]; }

void draw_notch_pages_page(PageContext& page) {
  std::vector<app::PageEntry>& pages = page.working.pages;
  section_heading("Di dalam notch");
  const std::vector<size_t> shown = positions(pages, true);
  MoveRequest move;
  ImGui::PushID("shown");
  card_frame([&](float) { card_pages_shown(shown, pages, move); });
  ImGui::PopID();
  // The two entries are neighbours in the shown list, not necessarily in `pages`: whatever hidden
  // entries lie between them keep their places.
  if (move) std::swap(pages[move->first], pages[move->second]);

  // Built after this frame's switches and swap: a page switched off above is listed here at once.
  const std::vector<size_t> hidden = positions(pages, false);
  if (hidden.empty()) return;
  add_space(16.0f);
  section_heading("Disembunyikan");
  ImGui::PushID("hidden");
  card_frame([&](float) { card_pages_hidden(hidden, pages); });
  ImGui::PopID();
}

void draw_notch_pages_icon(ImDrawList* dl, ImVec2 c) {
  for (float dy : {-3.6f, 0.0f, 3.6f}) {
    draw_line(dl, ImVec2(c.x - 5.0f, c.y + dy), ImVec2(c.x + 5.0f, c.y + dy), WHITE, 1.45f);
  }
}

}  // namespace qn::settings
