/*
 * Draws the Parley entry: one switch bound to the working config's orvex_ai_web_search, and the
 * sidebar glyph.
 */
#include "settings/pages/parley.h"

#include "settings/widgets.h"

namespace qn::settings {

void draw_parley_page(PageContext& page) {
  section_heading("Akses Internet");
  card_frame([&](float) {
    toggle_row("Aktifkan Pencarian Web secara default",
               "Default mati agar chat lebih cepat. Berita RSS, kurs rupiah, dan info terkini tetap aktif otomatis; "
               "pencarian web bisa dinyalakan kapan saja lewat ikon Globe di notch.",
               page.working.orvex_ai_web_search);
  });
}

// A speech bubble with two dots. The dots sit at the bubble's middle height, (-4.9 + 3.7) / 2 =
// -0.6, and the tail starts on its lower edge at 3.7.
void draw_parley_icon(ImDrawList* dl, ImVec2 c) {
  const float w = 1.45f;
  stroke_rect(dl, ImVec2(c.x - 5.5f, c.y - 4.9f), ImVec2(c.x + 5.5f, c.y + 3.7f), WHITE, 3.2f, w);
  fill_circle(dl, ImVec2(c.x - 2.2f, c.y - 0.6f), 1.1f, WHITE);
  fill_circle(dl, ImVec2(c.x + 2.2f, c.y - 0.6f), 1.1f, WHITE);
  draw_line(dl, ImVec2(c.x - 2.6f, c.y + 3.7f), ImVec2(c.x - 4.2f, c.y + 6.1f), WHITE, w);
}

}  // namespace qn::settings
