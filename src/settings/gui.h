#pragma once
// The settings window's fonts, theme and painting helpers on ImGui. Every text and shape of the
// window goes through the helpers here, so an attached DrawLog sees all of it.
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"
#include "settings/draw_log.h"
#include "settings/palette.h"

namespace qn::settings {

// Bakes both families at every size the pages use into the context's font atlas, each with the
// system's fallback fonts merged behind it for the glyphs Geist lacks. Call before the atlas is
// built: once at creation, and again for a window made anew after drop_fonts.
void install_fonts(ImGuiIO& io);
// Once the atlas is built and its texture uploaded: drops the atlas's pixels and its font sources
// (the fallback files are some megabytes); the baked fonts stay usable.
void release_font_sources(ImGuiIO& io);
// Drops the atlas and every baked font, for a window that is hidden without its renderer; nothing
// may be drawn until install_fonts.
void drop_fonts(ImGuiIO& io);

// The baked fonts out of memory while the window is hidden, and back in a moment when it is shown:
// baking them takes most of a second, and they are megabytes. After the first bake the atlas's
// pixels and every font's glyphs go into a spill file on the disk once; hiding then drops the
// glyphs and the lookup tables made from them (the pixels went after the first frame), and
// showing reads glyphs and pixels back and makes the tables again, as they were baked.
class FontStash {
 public:
  // Right after the atlas was built, while its pixels are still there. False when they could not
  // be put away; the window then bakes its fonts anew whenever it is shown.
  bool take(ImGuiIO& io, const std::filesystem::path& folder);
  bool holds() const { return file_.has_value(); }
  // The window is hidden: only what the spill file cannot give back stays.
  void put_away(ImGuiIO& io);
  // The window is shown again: the atlas as it was after its bake, before its first frame. False
  // when the file could not be read (the fonts are then dropped, to be baked anew).
  bool bring_back(ImGuiIO& io);

 private:
  struct Glyphs {
    uint64_t offset = 0;
    int count = 0;
  };
  std::optional<platform::SpillFile> file_;
  uint64_t pixels_ = 0;  // where the atlas's pixels (one byte each) start
  std::vector<Glyphs> fonts_;
};
// The baked font nearest to this size; text is drawn at the exact size from it.
ImFont* font_for(Family family, float size);
// Sizes whose fonts also carry the wide fallback ranges (more scripts, common CJK), because text
// the user typed (a city, a folder, a device name) is drawn at them.
bool is_user_text_size(float size);

// The standard dark theme with the window's colours, spacing, rounding and scroll-bar values.
void apply_theme(ImGuiStyle& style);

enum class Anchor { LeftTop, LeftCenter, Center, RightCenter };

// Draws one text at `pos` by the anchor and returns its box. wrap_width > 0 wraps it.
LogRect draw_text(ImDrawList* dl, std::string_view text, ImVec2 pos, Anchor anchor, float size, ImU32 color,
                  Family family = Family::Proportional, float wrap_width = 0.0f);
ImVec2 text_size(std::string_view text, float size, Family family = Family::Proportional, float wrap_width = 0.0f);
// The text as it is when it fits `width` on one line, else cut at its end with "…" (on a character
// boundary) so that it does: a long folder or address beside a button.
std::string fit_text(std::string_view text, float size, float width, Family family = Family::Proportional);

// Rounded rectangles on paths of our own: ImGui's rounding is capped at half the shorter side
// minus one, which leaves a 24-high pill with a flat stretch at each end. Each radius is clamped to
// half the shorter side, and neighbouring corners that would overlap are scaled down together.
// The radii a rounded rectangle of this size is drawn with.
Radii fitted_radii(float width, float height, Radii radii);
void fill_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding = 0.0f);
void fill_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, Radii radii);
// The stroke is centred on the rectangle's edge.
void stroke_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding, float width);
void stroke_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, Radii radii, float width);
void fill_circle(ImDrawList* dl, ImVec2 centre, float radius, ImU32 color);
void stroke_circle(ImDrawList* dl, ImVec2 centre, float radius, ImU32 color, float width);
void draw_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 color, float width);
// The whole texture, untinted, stretched over the rectangle.
void draw_image(ImDrawList* dl, uintptr_t texture, ImVec2 min, ImVec2 max);

// Triangles of coloured vertices: `indices` holds three positions' numbers per triangle. Colours
// are interpolated across each triangle (the About page's banner gradient).
void fill_mesh(ImDrawList* dl, std::span<const ImVec2> positions, std::span<const ImU32> colors,
               std::span<const uint16_t> indices);

// Records an interactive area under a name for the log.
void log_item(std::string_view name, ImVec2 min, ImVec2 max);
// Records a text that ImGui drew itself (in a text field or a standard button).
void log_text(std::string_view text, ImVec2 min, ImVec2 max, float size, ImU32 color,
              Family family = Family::Proportional);

// A label placed in the current layout: reserves its size and draws it at the cursor.
void label(std::string_view text, float size, ImU32 color, Family family = Family::Proportional,
           float wrap_width = 0.0f);
// The scroll bar of the current child window, drawn over its content and taking no width: invisible
// while the pointer is elsewhere, a thin bar while it is over the area, 4 wide on the bar or while
// dragging it. Call after the content, in a child opened with ImGuiWindowFlags_NoScrollbar.
void floating_scroll_bar();

// Extra space in the layout's direction, on top of the item spacing.
void add_space(float points);

}  // namespace qn::settings
