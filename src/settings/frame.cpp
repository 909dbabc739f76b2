/*
 * Draws the settings window as three pinned ImGui panels and prepares the fonts, theme and logo
 * they use. In each frame draw_panels derives the panel rectangles from the display size, then
 * runs title bar, sidebar and central panel in turn. A sidebar click goes through choose_entry
 * before the page body is drawn, while title bar presses go to the WindowShell. Invisible ImGui
 * buttons do the hit testing; the visible parts are painted separately at computed positions, so
 * both must use the same rectangles.
 */
#include "settings/frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/version.h"
#include "settings/gui.h"
#include "settings/layout.h"
#include "settings/logo.h"
#include "settings/page_body.h"
#include "settings/pages/page.h"

namespace qn::settings {
namespace {

constexpr ImU32 PANEL_FILL = rgb(18, 18, 20);
constexpr ImU32 CENTRAL_FILL = rgb(12, 12, 14);
constexpr ImU32 SEPARATOR = rgb(60, 60, 60);

// NoBringToFrontOnFocus keeps a clicked panel from changing the stacking order, and
// NoSavedSettings keeps the positions out of ImGui's ini file, as they are set anew in each frame.
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;

struct WindowButtonLook {
  const char* glyph;
  ImU32 colour;
};
// draw_title_bar casts the index of an entry to WindowButton, so the order here has to follow that
// enum.
constexpr std::array<WindowButtonLook, 3> WINDOW_BUTTONS{{
    {"×", rgb(255, 95, 87)},
    {"−", rgb(254, 188, 46)},
    {"+", rgb(40, 200, 64)},
}};

// A panel is an ImGui window pinned to its place, with its own fill and border.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, ImU32 fill, bool border) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border ? 1.0f : 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(premultiplied(22, 22, 24, 22)));
  const bool open = ImGui::Begin(id, nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar);
  // Begin has already used the pushed colours and sizes for this window; popping them here keeps
  // them from reaching the panel's contents. The counts must match the two pushes of each kind
  // above.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  // The caller owes an ImGui::End() whether this is true or false.
  return open;
}

void draw_title_bar(WindowShell& shell, ImVec2 min, ImVec2 max) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = min.x;
  const float cy = (min.y + max.y) * 0.5f;

  // The buttons go in before the bar's drag area: the item submitted first owns the pointer, so
  // the buttons stay clickable on top of the area that moves the window.
  std::array<bool, 3> hovered{};
  for (int i = 0; i < 3; ++i) {
    // Centres lie 18, 36 and 54 from the left edge. In a bar 34 high cy is 17, so the first
    // button's square runs from 11.5 to 24.5 across and from 10.5 to 23.5 down; the clamping
    // matters only in a smaller bar.
    const ImVec2 c(x0 + 18.0f + 18.0f * static_cast<float>(i), cy);
    const ImVec2 bmin(std::max(c.x - 6.5f, min.x), std::max(c.y - 6.5f, min.y));
    const ImVec2 bmax(std::min(c.x + 6.5f, max.x), std::min(c.y + 6.5f, max.y));
    ImGui::SetCursorScreenPos(bmin);
    // The three buttons share one label, so the index is what keeps their ImGui ids apart.
    ImGui::PushID(i);
    const bool clicked = ImGui::InvisibleButton("##window_button", ImVec2(bmax.x - bmin.x, bmax.y - bmin.y));
    ImGui::PopID();
    // IsItemHovered speaks of the item submitted last, so the answer is stored before the next
    // button goes in.
    hovered[static_cast<size_t>(i)] = ImGui::IsItemHovered();
    log_item(WINDOW_BUTTONS[static_cast<size_t>(i)].glyph, bmin, bmax);
    if (clicked) press_window_button(shell, static_cast<WindowButton>(i));
  }

  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("##title_drag", ImVec2(max.x - min.x, max.y - min.y));
  // The window moves with the pointer from the press on; a double click does nothing.
  if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) shell.start_drag();
  log_item("title bar", min, max);

  // The circles span 12.2 to 59.8 from the left edge, inside this rectangle's 12 to 68, so
  // pointing at one of them, or at a gap between them, shows all three glyphs.
  const bool group_hover = ImGui::IsMouseHoveringRect(ImVec2(x0 + 12.0f, cy - 8.0f), ImVec2(x0 + 68.0f, cy + 8.0f));
  for (int i = 0; i < 3; ++i) {
    const auto& look = WINDOW_BUTTONS[static_cast<size_t>(i)];
    const ImVec2 c(x0 + 18.0f + 18.0f * static_cast<float>(i), cy);
    fill_circle(dl, c, 5.8f, look.colour);
    if (group_hover || hovered[static_cast<size_t>(i)]) {
      draw_text(dl, look.glyph, ImVec2(c.x, cy - 0.3f), Anchor::Center, 9.5f, rgb(42, 16, 16));
    }
  }
  draw_text(dl, "quartzNook · Pengaturan", ImVec2((min.x + max.x) * 0.5f, cy), Anchor::Center, 11.5f, GREY_TEXT);
  draw_line(dl, ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), SEPARATOR, 1.0f);
}

// One navigation entry at the cursor, the full available width and 30 high.
bool nav_item(const SettingsPage& page, bool selected) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // ImGui asserts on an invisible button of zero width, hence the minimum of 1.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The entries share the label "##nav"; the tab value makes the id, so two pages must not have
  // the same tab.
  ImGui::PushID(static_cast<int>(page.tab));
  const bool clicked = ImGui::InvisibleButton("##nav", ImVec2(w, 30.0f));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 max(min.x + w, min.y + 30.0f);
  const float cy = min.y + 15.0f;
  log_item(page.label, min, max);

  // Selection wins over hover: the selected entry looks the same with the pointer on it.
  if (selected) {
    fill_rect(dl, min, max, with_alpha(page.accent, 36), 8.0f);
    stroke_rect(dl, min, max, with_alpha(page.accent, 85), 8.0f, 1.0f);
  } else if (hovered) {
    fill_rect(dl, min, max, rgba(255, 255, 255, 14), 8.0f);
  }
  const ImVec2 badge_c(min.x + 16.0f, cy);
  fill_rect(dl, ImVec2(badge_c.x - 10.0f, cy - 10.0f), ImVec2(badge_c.x + 10.0f, cy + 10.0f),
            selected ? page.accent : with_alpha(page.accent, 210), 6.0f);
  page.icon(dl, badge_c);
  draw_text(dl, page.label, ImVec2(min.x + 33.0f, cy), Anchor::LeftCenter, 12.5f, selected ? LIGHT_TEXT : DIMMED_TEXT);
  return clicked;
}

void draw_sidebar_header(const SettingsApp& app) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 box(row.x + 4.0f, row.y);
  // The logo is 21 square in a box of 28, which leaves 3.5 on each side.
  fill_rect(dl, box, ImVec2(box.x + 28.0f, box.y + 28.0f), CONTROL_FILL, 8.0f);
  // Without a renderer there is no logo texture, and the box stands empty.
  if (app.logo != 0) draw_image(dl, app.logo, ImVec2(box.x + 3.5f, box.y + 3.5f), ImVec2(box.x + 24.5f, box.y + 24.5f));
  const float name_h = text_size("quartzNook", 14.5f).y;
  const std::string by_line = std::string("by ORVEX · v") + std::string(app::APP_VERSION);
  const float by_h = text_size(by_line, 10.0f).y;
  const float group_h = name_h + by_h;
  // The taller of box and text sets the row height. Text 24 high gives a row of 28 and starts 2
  // down; text 32 high gives a row of 32 and starts at its top.
  const float row_h = std::max(28.0f, group_h);
  const float gx = box.x + 28.0f + spacing + 4.0f;
  const float gy = row.y + (row_h - group_h) * 0.5f;
  draw_text(dl, "quartzNook", ImVec2(gx, gy), Anchor::LeftTop, 14.5f, LIGHT_TEXT);
  draw_text(dl, by_line, ImVec2(gx, gy + name_h), Anchor::LeftTop, 10.0f, GREY_TEXT);
  // Painting does not move ImGui's cursor, so this reserves the row for the entries that follow.
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, row_h));
}

void draw_sidebar(SettingsTab& tab, FeaturePage& feature_page, const SettingsApp& app) {
  draw_sidebar_header(app);
  add_space(18.0f);
  const auto pages = settings_pages();
  // Needs at least one page: both `size() - 1` and the `back()` below rely on it.
  for (const SettingsPage& page : pages.first(pages.size() - 1)) {
    // The highlight is chosen before the click is known, so a newly clicked entry gets its
    // highlight in the next frame.
    if (nav_item(page, tab == page.tab)) choose_entry(tab, feature_page, page.tab);
    add_space(2.0f);
  }

  // The last entry (Tentang) sits at the bottom, with a divider above it.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // WorkRect comes from imgui_internal.h and lies inside the panel's padding.
  const float bottom = window->WorkRect.Max.y;
  const float left = window->WorkRect.Min.x;
  const float width = window->WorkRect.Max.x - left;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float item_top = bottom - 30.0f;
  // With an item spacing of 6 the entry starts 30 above the bottom and the divider ends 44 above
  // it.
  const float divider_bottom = item_top - spacing - 8.0f;
  fill_rect(ImGui::GetWindowDrawList(), ImVec2(left, divider_bottom - 1.0f), ImVec2(left + width, divider_bottom),
            premultiplied(22, 22, 24, 22));
  // In a low window the entry follows the ones above it instead of covering them.
  ImGui::SetCursorScreenPos(ImVec2(left, std::max(item_top, ImGui::GetCursorScreenPos().y)));
  const SettingsPage& last = pages.back();
  if (nav_item(last, tab == last.tab)) choose_entry(tab, feature_page, last.tab);

  // Measured from the window itself, not the padded work area, so the line runs the panel's full
  // height at its right edge.
  const ImVec2 pmin = ImGui::GetWindowPos();
  const ImVec2 psize = ImGui::GetWindowSize();
  draw_line(ImGui::GetWindowDrawList(), ImVec2(pmin.x + psize.x - 0.5f, pmin.y),
            ImVec2(pmin.x + psize.x - 0.5f, pmin.y + psize.y), SEPARATOR, 1.0f);
}

void draw_central_panel(SettingsApp& app, app::AppConfig& working, const app::PowerReading& power, ImVec2 size) {
  // Margins are 18 left, 12 right and 14 above and below: a panel of 628 x 566 leaves 598 x 538.
  // The minimum of 1 matters because BeginChild reads zero or negative sizes as "fill what
  // remains".
  const ImVec2 area(std::max(size.x - 18.0f - 12.0f, 1.0f), std::max(size.y - 14.0f - 14.0f, 1.0f));
  ImGui::SetCursorPos(ImVec2(18.0f, 14.0f));
  // One id for every entry, so switching entries keeps the scroll position.
  ImGui::BeginChild("##central_scroll", area, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  // Measured inside the child, so the margins are already taken off.
  const float column = page_column_width(ImGui::GetContentRegionAvail().x);
  {
    ColumnScope scope(column);
    ImGui::BeginGroup();
    draw_page_body(app, working, power);
    // Leaves 14 of space below the page and makes the group at least as wide as the column.
    ImGui::Dummy(ImVec2(column, 14.0f));
    ImGui::EndGroup();
  }
  // Has to come before EndChild, while the scrolling child is still ImGui's current window;
  // ImGui's own scroll bar is switched off for it.
  floating_scroll_bar();
  // EndChild is due whatever BeginChild returned, so that result is not looked at.
  ImGui::EndChild();
}

}  // namespace

SettingsApp create_settings_app(std::shared_ptr<app::SettingsContext> context, app::SharedConfig config,
                                SettingsServices services, const TextureUploader& upload_texture,
                                OnceCell<std::shared_ptr<app::SettingsContext>>& context_cell) {
  (void)context_cell.set(std::move(context));
  install_fonts(ImGui::GetIO());
  apply_theme(ImGui::GetStyle());
  // Zero means no logo, which is the value draw_sidebar_header tests before drawing the image.
  const uintptr_t logo = upload_texture ? upload_texture(LOGO_TEXTURE_NAME, logo_image()) : 0;
  SettingsApp app = init_settings_app(std::move(config), std::move(services));
  app.logo = logo;
  return app;
}

// The theme is not applied again, because the style lives in the ImGui context, which was kept.
void remake_window_resources(SettingsApp& app, const TextureUploader& upload_texture) {
  install_fonts(ImGui::GetIO());
  app.logo = upload_texture ? upload_texture(LOGO_TEXTURE_NAME, logo_image()) : 0;
}

void draw_panels(SettingsApp& app, app::AppConfig& working, const app::PowerReading& power, WindowShell& shell) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A display of 800 x 600 gives a body 566 high and a central panel 628 wide; the minimum of 1
  // keeps sizes positive when the display shrinks to nothing.
  const float body_h = std::max(display.y - TITLE_BAR_HEIGHT, 1.0f);

  if (begin_panel("##title_bar_panel", ImVec2(0, 0), ImVec2(display.x, TITLE_BAR_HEIGHT), ImVec2(0, 0), PANEL_FILL,
                  true)) {
    draw_title_bar(shell, ImVec2(0, 0), ImVec2(display.x, TITLE_BAR_HEIGHT));
  }
  ImGui::End();

  if (begin_panel("##sidebar_panel", ImVec2(0, TITLE_BAR_HEIGHT), ImVec2(SIDEBAR_WIDTH, body_h), ImVec2(10, 14),
                  PANEL_FILL, true)) {
    draw_sidebar(app.tab, app.feature_page, app);
  }
  ImGui::End();

  const ImVec2 central_size(std::max(display.x - SIDEBAR_WIDTH, 1.0f), body_h);
  if (begin_panel("##central_panel", ImVec2(SIDEBAR_WIDTH, TITLE_BAR_HEIGHT), central_size, ImVec2(0, 0),
                  CENTRAL_FILL, false)) {
    draw_central_panel(app, working, power, central_size);
  }
  ImGui::End();
}

}  // namespace qn::settings
