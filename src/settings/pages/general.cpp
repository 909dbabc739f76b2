#include "settings/pages/general.h"

#include "base/numeric.h"
#include "settings/widgets.h"

namespace qn::settings {
namespace {

constexpr float DIVIDER_SPACE = 12.0f;

void card_startup(bool& launch_on_startup) {
  toggle_row("Mulai bersama Windows", "Jalankan quartzNook otomatis di latar belakang setiap kali login.",
             launch_on_startup);
}

void card_notch_behaviour(app::AppConfig& c) {
  toggle_row("Mode minimal", "Pill lebih ringkas saat tidak ada musik yang sedang diputar.", c.minimal_notch);
  row_divider(DIVIDER_SPACE);
  toggle_row("Perbesar saat hover", "Buka panel detail saat kursor berhenti di atas notch.", c.hover_expand);
  // Read after the switch took this frame's click, so switching hover off removes the slider at once.
  if (!c.hover_expand) return;
  add_space(12.0f);
  // The slider works on a float; the stored milliseconds change only when it moves, so a delay above
  // the slider's range (the file allows up to 800) stays until the user drags.
  float delay = static_cast<float>(c.hover_delay_ms);
  if (slider_row("Jeda hover (anti buka tidak sengaja)", delay, 0.0f, 600.0f, 20.0f, "ms")) {
    c.hover_delay_ms = saturate_round<uint32_t>(delay);
  }
}

void card_fullscreen_rules(app::AppConfig& c) {
  toggle_row("Sembunyikan total di game / fullscreen",
             "Menyembunyikan notch sepenuhnya saat masuk game atau video layar penuh.", c.hide_in_games);
  row_divider(DIVIDER_SPACE);
  toggle_row("Mode intip cerdas (smart peek) di browser",
             "Otomatis mengecil hanya saat ada tab browser yang benar-benar tertutup di belakang notch.",
             c.browser_peek);
}

}  // namespace

void draw_general_page(PageContext& page) {
  app::AppConfig& c = page.working;
  section_heading("Startup");
  card_frame([&](float) { card_startup(c.launch_on_startup); });
  add_space(14.0f);
  section_heading("Perilaku notch");
  card_frame([&](float) { card_notch_behaviour(c); });
  add_space(14.0f);
  section_heading("Aturan layar penuh & browser");
  card_frame([&](float) { card_fullscreen_rules(c); });
}

void draw_general_icon(ImDrawList* dl, ImVec2 c) {
  const float w = 1.45f;
  draw_line(dl, ImVec2(c.x - 5.5f, c.y - 2.8f), ImVec2(c.x + 5.5f, c.y - 2.8f), WHITE, w);
  fill_circle(dl, ImVec2(c.x - 2.0f, c.y - 2.8f), 2.0f, WHITE);
  draw_line(dl, ImVec2(c.x - 5.5f, c.y + 2.8f), ImVec2(c.x + 5.5f, c.y + 2.8f), WHITE, w);
  fill_circle(dl, ImVec2(c.x + 2.2f, c.y + 2.8f), 2.0f, WHITE);
}

}  // namespace qn::settings
