#pragma once
// The settings window's fonts, theme and painting helpers on ImGui. Every text and shape of the
// window goes through the helpers here, so an attached DrawLog sees all of it.
#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "settings/draw_log.h"

namespace qn::settings {

enum class Family { Proportional, Mono };

// Bakes both families at every size the pages use into the context's font atlas. Call once,
// before the atlas is built.
void install_fonts(ImGuiIO& io);
// The baked font nearest to this size; text is drawn at the exact size from it.
ImFont* font_for(Family family, float size);

// The standard dark theme with the window's colours, spacing, rounding and scroll-bar values.
void apply_theme(ImGuiStyle& style);

// Colours: opaque, at an unmultiplied alpha, and from premultiplied bytes (converted, because the
// renderer blends unmultiplied colours).
constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
constexpr ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
ImU32 premultiplied(int r, int g, int b, int a);

enum class Anchor { LeftTop, LeftCenter, Center, RightCenter };

// Draws one text at `pos` by the anchor and returns its box. wrap_width > 0 wraps it.
LogRect draw_text(ImDrawList* dl, std::string_view text, ImVec2 pos, Anchor anchor, float size, ImU32 color,
                  Family family = Family::Proportional, float wrap_width = 0.0f);
ImVec2 text_size(std::string_view text, float size, Family family = Family::Proportional, float wrap_width = 0.0f);

void fill_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding = 0.0f);
void stroke_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding, float width);
void fill_circle(ImDrawList* dl, ImVec2 centre, float radius, ImU32 color);
void stroke_circle(ImDrawList* dl, ImVec2 centre, float radius, ImU32 color, float width);
void draw_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 color, float width);
// The whole texture, untinted, stretched over the rectangle.
void draw_image(ImDrawList* dl, uintptr_t texture, ImVec2 min, ImVec2 max);

// Records an interactive area under a name for the log.
void log_item(std::string_view name, ImVec2 min, ImVec2 max);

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
