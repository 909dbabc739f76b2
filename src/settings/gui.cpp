#include "settings/gui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <iterator>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "gfx/embedded_fonts.h"

namespace qn::settings {
namespace {

// Every size a page draws text at. Sizes in between are drawn from the nearest of these.
constexpr float PROPORTIONAL_SIZES[] = {9.5f,  10.0f, 10.5f, 10.8f, 11.0f, 11.2f, 11.5f, 11.8f,
                                        12.0f, 12.2f, 12.5f, 13.0f, 13.2f, 13.5f, 13.8f, 14.0f,
                                        14.5f, 16.0f, 18.0f, 20.0f, 24.0f, 28.0f};
constexpr float MONO_SIZES[] = {8.5f, 9.0f, 10.0f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 16.0f, 18.0f, 20.0f};

// Latin-1 and the few signs the window draws beyond it: punctuation (· — … ‹ › •), arrows, minus,
// check marks.
const ImWchar GLYPH_RANGES[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x205E, 0x2190, 0x2193,
                                0x2212, 0x2212, 0x2304, 0x2304, 0x2713, 0x2714, 0};

struct BakedFont {
  Family family;
  float size;
  ImFont* font;
};

// One settings window per process, so one table of its fonts.
std::vector<BakedFont> baked;

ImFont* add_font(ImGuiIO& io, std::span<const std::uint8_t> data, float size) {
  ImFontConfig cfg;
  // The bytes live in the program image; the atlas must not free them.
  cfg.FontDataOwnedByAtlas = false;
  cfg.OversampleH = 2;
  cfg.OversampleV = 2;
  return io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()), size,
                                        &cfg, GLYPH_RANGES);
}

}  // namespace

void install_fonts(ImGuiIO& io) {
  baked.clear();
  io.Fonts->Clear();
  const auto sans = gfx::geist_sans_font();
  const auto mono = gfx::geist_mono_font();
  // The first font added is ImGui's default: Geist at the most common label size.
  baked.push_back({Family::Proportional, 12.5f, add_font(io, sans, 12.5f)});
  for (float s : PROPORTIONAL_SIZES) {
    if (s != 12.5f) baked.push_back({Family::Proportional, s, add_font(io, sans, s)});
  }
  for (float s : MONO_SIZES) baked.push_back({Family::Mono, s, add_font(io, mono, s)});
}

ImFont* font_for(Family family, float size) {
  ImFont* best = nullptr;
  float best_gap = 1e9f;
  for (const auto& b : baked) {
    if (b.family != family) continue;
    const float gap = std::fabs(b.size - size);
    if (gap < best_gap) {
      best_gap = gap;
      best = b.font;
    }
  }
  return best != nullptr ? best : ImGui::GetFont();
}

void apply_theme(ImGuiStyle& style) {
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  auto col = [](int r, int g, int b, int a = 255) {
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
  };
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = col(245, 245, 247);
  c[ImGuiCol_WindowBg] = col(12, 12, 14);
  c[ImGuiCol_ChildBg] = col(12, 12, 14, 0);
  c[ImGuiCol_TableRowBgAlt] = col(26, 26, 29);
  c[ImGuiCol_FrameBg] = col(37, 37, 41);
  c[ImGuiCol_TextSelectedBg] = col(51, 227, 141);
  c[ImGuiCol_Button] = col(255, 255, 255, 28);
  c[ImGuiCol_ButtonHovered] = col(255, 255, 255, 55);
  c[ImGuiCol_ButtonActive] = col(255, 255, 255, 80);
  c[ImGuiCol_Header] = col(255, 255, 255, 28);
  c[ImGuiCol_HeaderHovered] = col(255, 255, 255, 55);
  c[ImGuiCol_HeaderActive] = col(255, 255, 255, 80);
  c[ImGuiCol_Separator] = col(60, 60, 60);
  c[ImGuiCol_Border] = col(60, 60, 60);
  style.FrameRounding = 8.0f;
  style.GrabRounding = 8.0f;
  style.ItemSpacing = ImVec2(10.0f, 8.0f);
  style.WindowBorderSize = 0.0f;
  style.WindowRounding = 0.0f;
  style.ChildRounding = 0.0f;
  // The central panel draws its own floating bar; these shape ImGui's bars anywhere else.
  style.ScrollbarSize = 4.0f;
  style.ScrollbarRounding = 2.0f;
  style.GrabMinSize = 24.0f;
}

ImU32 premultiplied(int r, int g, int b, int a) {
  if (a <= 0) return IM_COL32(0, 0, 0, 0);
  auto un = [a](int v) { return std::min(255, (v * 255 + a / 2) / a); };
  return IM_COL32(un(r), un(g), un(b), a);
}

ImVec2 text_size(std::string_view text, float size, Family family, float wrap_width) {
  ImFont* f = font_for(family, size);
  return f->CalcTextSizeA(size, 1e9f, wrap_width, text.data(), text.data() + text.size());
}

LogRect draw_text(ImDrawList* dl, std::string_view text, ImVec2 pos, Anchor anchor, float size, ImU32 color,
                  Family family, float wrap_width) {
  ImFont* f = font_for(family, size);
  const ImVec2 ext = f->CalcTextSizeA(size, 1e9f, wrap_width, text.data(), text.data() + text.size());
  ImVec2 p = pos;
  switch (anchor) {
    case Anchor::LeftTop:
      break;
    case Anchor::LeftCenter:
      p.y -= ext.y * 0.5f;
      break;
    case Anchor::Center:
      p.x -= ext.x * 0.5f;
      p.y -= ext.y * 0.5f;
      break;
    case Anchor::RightCenter:
      p.x -= ext.x;
      p.y -= ext.y * 0.5f;
      break;
  }
  dl->AddText(f, size, p, color, text.data(), text.data() + text.size(), wrap_width);
  const LogRect r{p.x, p.y, p.x + ext.x, p.y + ext.y};
  if (DrawLog* log = attached_draw_log()) log->texts.push_back({std::string(text), r, size, color});
  return r;
}

namespace {
void log_shape(DrawnShape::Kind kind, ImVec2 min, ImVec2 max, ImU32 color) {
  if (DrawLog* log = attached_draw_log()) log->shapes.push_back({kind, {min.x, min.y, max.x, max.y}, color});
}
}  // namespace

void fill_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding) {
  dl->AddRectFilled(min, max, color, rounding);
  log_shape(DrawnShape::Kind::Rect, min, max, color);
}

void stroke_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding, float width) {
  dl->AddRect(min, max, color, rounding, 0, width);
  log_shape(DrawnShape::Kind::RectOutline, min, max, color);
}

void fill_circle(ImDrawList* dl, ImVec2 c, float radius, ImU32 color) {
  dl->AddCircleFilled(c, radius, color, 0);
  log_shape(DrawnShape::Kind::Circle, ImVec2(c.x - radius, c.y - radius), ImVec2(c.x + radius, c.y + radius), color);
}

void stroke_circle(ImDrawList* dl, ImVec2 c, float radius, ImU32 color, float width) {
  dl->AddCircle(c, radius, color, 0, width);
  log_shape(DrawnShape::Kind::CircleOutline, ImVec2(c.x - radius, c.y - radius),
            ImVec2(c.x + radius, c.y + radius), color);
}

void draw_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 color, float width) {
  dl->AddLine(a, b, color, width);
  log_shape(DrawnShape::Kind::Line, ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)),
            ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)), color);
}

void draw_image(ImDrawList* dl, uintptr_t texture, ImVec2 min, ImVec2 max) {
  dl->AddImage(reinterpret_cast<ImTextureID>(texture), min, max);
  if (DrawLog* log = attached_draw_log()) log->images.push_back({texture, {min.x, min.y, max.x, max.y}});
}

void log_item(std::string_view name, ImVec2 min, ImVec2 max) {
  if (DrawLog* log = attached_draw_log()) log->items.push_back({std::string(name), {min.x, min.y, max.x, max.y}});
}

void label(std::string_view text, float size, ImU32 color, Family family, float wrap_width) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 ext = text_size(text, size, family, wrap_width);
  draw_text(ImGui::GetWindowDrawList(), text, pos, Anchor::LeftTop, size, color, family, wrap_width);
  ImGui::Dummy(ext);
}

void floating_scroll_bar() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float max_scroll = ImGui::GetScrollMaxY();
  if (max_scroll <= 0.0f) return;
  const ImRect area = window->InnerRect;
  const float track_h = area.GetHeight();
  const float handle_h = std::min(track_h, std::max(24.0f, track_h * track_h / (track_h + max_scroll)));
  const float travel = track_h - handle_h;
  auto handle_top = [&] { return area.Min.y + travel * std::clamp(ImGui::GetScrollY() / max_scroll, 0.0f, 1.0f); };

  // The bar's own width and its inner margin of 4 take the pointer; the content keeps the rest.
  const ImGuiID id = window->GetID("##floating_scroll");
  const ImRect hit(ImVec2(area.Max.x - 4.0f - 4.0f, area.Min.y), area.Max);
  ImGui::ItemAdd(hit, id, nullptr, ImGuiItemFlags_NoNav);
  log_item("scroll bar", hit.Min, hit.Max);
  bool hovered = false;
  bool held = false;
  ImGui::ButtonBehavior(hit, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float pointer_y = ImGui::GetIO().MousePos.y;
  if (ImGui::IsItemActivated()) {
    // A press on the handle keeps the spot it grabbed; a press beside it centres it on the pointer.
    const float top = handle_top();
    const bool on_handle = pointer_y >= top && pointer_y <= top + handle_h;
    storage->SetFloat(id, on_handle ? pointer_y - top : handle_h * 0.5f);
  }
  if (held && travel > 0.0f) {
    const float grab = storage->GetFloat(id, handle_h * 0.5f);
    ImGui::SetScrollY(std::clamp((pointer_y - grab - area.Min.y) / travel, 0.0f, 1.0f) * max_scroll);
  }

  const bool on_bar = hovered || held;
  const bool over_area = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  if (!on_bar && !over_area) return;
  const float track_alpha = on_bar ? 0.7f : 0.4f;
  const float handle_alpha = on_bar ? 1.0f : 0.6f;
  const float w = on_bar ? 4.0f : 2.0f;
  const float x0 = area.Max.x - w;
  ImDrawList* dl = window->DrawList;
  fill_rect(dl, ImVec2(x0, area.Min.y), area.Max, rgba(37, 37, 41, static_cast<int>(255 * track_alpha)), w * 0.5f);
  const float top = handle_top();
  const int grey = on_bar ? 255 : 210;
  fill_rect(dl, ImVec2(x0, top), ImVec2(area.Max.x, top + handle_h),
            rgba(grey, grey, grey, static_cast<int>(255 * handle_alpha)), w * 0.5f);
}

void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

}  // namespace qn::settings
