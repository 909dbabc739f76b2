#include "settings/gui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "base/utf.h"
#include "gfx/embedded_fonts.h"
#include "gfx/font_files.h"

namespace qn::settings {
namespace {

// Every size a page draws text at. Sizes in between are drawn from the nearest of these; the
// live preview's sizes follow the configuration in half points from 10 to 20.
constexpr float PROPORTIONAL_SIZES[] = {9.5f,  10.0f, 10.5f, 10.8f, 11.0f, 11.2f, 11.5f, 11.8f, 12.0f, 12.2f,
                                        12.5f, 13.0f, 13.2f, 13.5f, 13.8f, 14.0f, 14.5f, 15.0f, 15.5f, 16.0f,
                                        16.5f, 17.0f, 17.5f, 18.0f, 18.5f, 19.0f, 19.5f, 20.0f, 24.0f, 28.0f};
constexpr float MONO_SIZES[] = {8.5f,  9.0f,  10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f,
                                14.5f, 15.0f, 15.5f, 16.0f, 16.5f, 17.0f, 17.5f, 18.0f, 18.5f, 19.0f, 19.5f, 20.0f};
// Text typed by the user (a city, a folder, a device name, a service's message) is drawn at these.
constexpr float USER_TEXT_SIZES[] = {10.5f, 11.0f, 11.5f, 12.5f};

// What the window's own texts need: Latin-1 and the few signs the pages draw beyond it (– — ‘ ’ “ ”
// • … ‹ › ← ↑ → ↓ − ≤ ≥ ⌄ ✓ ✔ ✕). Geist has most of them; DejaVu Sans fills in the rest. Kept this
// narrow because every UI size is baked with it; the glyph test lists what the pages draw.
const ImWchar UI_RANGES[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201E, 0x2022, 0x2022, 0x2026, 0x2026,
                             0x2039, 0x203A, 0x2190, 0x2193, 0x2212, 0x2212, 0x2264, 0x2265, 0x2304, 0x2304,
                             0x2713, 0x2715, 0};
// What user text may hold besides: Latin Extended, Greek, Cyrillic, Vietnamese, punctuation,
// currency, letter-like signs, arrows, maths, boxes and shapes, dingbats.
const ImWchar WIDE_RANGES[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF, 0x2000, 0x206F,
                               0x20A0, 0x20CF, 0x2100, 0x218F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF,
                               0x2460, 0x24FF, 0x2500, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0};

struct BakedFont {
  Family family;
  float size;
  ImFont* font;
};

// One settings window per process, so one table of its fonts.
std::vector<BakedFont> baked;

// A fallback font file, read once: the atlas keeps a copy per merge, so the bytes must stay ours.
struct FallbackFont {
  std::vector<std::uint8_t> bytes;
  int index = 0;
};

std::optional<FallbackFont> load_fallback(std::string_view family) {
  const auto file = gfx::find_system_font(family);
  if (!file) return std::nullopt;
  std::ifstream in(file->path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) return std::nullopt;
  if (bytes.empty()) return std::nullopt;
  return FallbackFont{std::move(bytes), file->index};
}

ImFont* add_font(ImGuiIO& io, std::span<const std::uint8_t> data, float size, const ImWchar* ranges,
                 bool merge = false, int index = 0, int oversample = 2) {
  ImFontConfig cfg;
  // The bytes outlive the atlas (the program image, or the fallback files kept below); the atlas
  // must not free them.
  cfg.FontDataOwnedByAtlas = false;
  cfg.OversampleH = oversample;
  cfg.OversampleV = 1;
  cfg.MergeMode = merge;
  cfg.FontNo = index;
  return io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()), size,
                                        &cfg, ranges);
}

struct Fallbacks {
  std::optional<FallbackFont> sans;  // DejaVu Sans
  std::optional<FallbackFont> mono;  // DejaVu Sans Mono
  std::optional<FallbackFont> cjk;   // WenQuanYi Micro Hei
};

// Looked up at an install and kept until release_font_sources: the atlas reads the bytes when it is
// built, and headless tests build many atlases from one lookup.
std::optional<Fallbacks> fallback_fonts;

const Fallbacks& fallbacks() {
  if (!fallback_fonts) {
    fallback_fonts = Fallbacks{load_fallback("DejaVu Sans"), load_fallback("DejaVu Sans Mono"),
                               load_fallback("WenQuanYi Micro Hei")};
  }
  return *fallback_fonts;
}

void merge(ImGuiIO& io, const std::optional<FallbackFont>& font, float size, const ImWchar* ranges,
           int oversample = 2) {
  if (font) add_font(io, font->bytes, size, ranges, true, font->index, oversample);
}

}  // namespace

bool is_user_text_size(float size) {
  return std::find(std::begin(USER_TEXT_SIZES), std::end(USER_TEXT_SIZES), size) != std::end(USER_TEXT_SIZES);
}

void install_fonts(ImGuiIO& io) {
  baked.clear();
  io.Fonts->Clear();
  // Many sizes make a tall atlas; rounding its height up to a power of two would double it.
  io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  const Fallbacks& fb = fallbacks();
  const auto sans = gfx::geist_sans_font();
  const auto mono = gfx::geist_mono_font();
  // Merging keeps the glyphs already there, so Geist's own always win and the fallbacks only add
  // what it lacks.
  auto add_proportional = [&](float s) {
    const bool user = is_user_text_size(s);
    ImFont* f = add_font(io, sans, s, user ? WIDE_RANGES : UI_RANGES);
    merge(io, fb.sans, s, user ? WIDE_RANGES : UI_RANGES);
    // ImGui draws CJK well without oversampling, and it keeps the atlas small.
    if (user) {
      // The common simplified Chinese set and the Japanese one (kana and the common kanji, most of
      // which are the traditional forms); together they cover most place and folder names.
      merge(io, fb.cjk, s, io.Fonts->GetGlyphRangesChineseSimplifiedCommon(), 1);
      merge(io, fb.cjk, s, io.Fonts->GetGlyphRangesJapanese(), 1);
    }
    baked.push_back({Family::Proportional, s, f});
  };
  // The first font added is ImGui's default: Geist at the most common label size.
  add_proportional(12.5f);
  for (float s : PROPORTIONAL_SIZES) {
    if (s != 12.5f) add_proportional(s);
  }
  for (float s : MONO_SIZES) {
    ImFont* f = add_font(io, mono, s, UI_RANGES);
    merge(io, fb.mono, s, UI_RANGES);
    merge(io, fb.sans, s, UI_RANGES);
    baked.push_back({Family::Mono, s, f});
  }
}

void release_font_sources(ImGuiIO& io) {
  io.Fonts->ClearTexData();
  io.Fonts->ClearInputData();
  fallback_fonts.reset();
}

void drop_fonts(ImGuiIO& io) {
  baked.clear();
  io.Fonts->Clear();
  fallback_fonts.reset();
}

bool FontStash::take(ImGuiIO& io, const std::filesystem::path& folder) {
  ImFontAtlas& atlas = *io.Fonts;
  if (atlas.TexPixelsAlpha8 == nullptr || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return false;
  auto file = platform::SpillFile::create(folder);
  if (!file) return false;
  auto pixels = file->put(std::as_bytes(
      std::span(atlas.TexPixelsAlpha8, static_cast<size_t>(atlas.TexWidth) * static_cast<size_t>(atlas.TexHeight))));
  if (!pixels) return false;
  std::vector<Glyphs> fonts;
  for (const ImFont* font : atlas.Fonts) {
    auto at = file->put(std::as_bytes(std::span(font->Glyphs.Data, static_cast<size_t>(font->Glyphs.Size))));
    if (!at) return false;
    fonts.push_back({*at, font->Glyphs.Size});
  }
  file_ = std::move(*file);
  pixels_ = *pixels;
  fonts_ = std::move(fonts);
  return true;
}

void FontStash::put_away(ImGuiIO& io) {
  io.Fonts->ClearTexData();
  for (ImFont* font : io.Fonts->Fonts) {
    font->Glyphs.clear();
    font->IndexLookup.clear();
    font->IndexAdvanceX.clear();
    font->FallbackGlyph = nullptr;
  }
}

bool FontStash::bring_back(ImGuiIO& io) {
  ImFontAtlas& atlas = *io.Fonts;
  bool ok = file_.has_value() && static_cast<size_t>(atlas.Fonts.Size) == fonts_.size();
  for (int i = 0; ok && i < atlas.Fonts.Size; ++i) {
    ImFont* font = atlas.Fonts[i];
    font->Glyphs.resize(fonts_[static_cast<size_t>(i)].count);
    ok = file_->get(fonts_[static_cast<size_t>(i)].offset,
                    std::as_writable_bytes(std::span(font->Glyphs.Data, static_cast<size_t>(font->Glyphs.Size))))
             .has_value();
    // The glyphs end in the tab the first build added, so this adds nothing to them.
    if (ok) font->BuildLookupTable();
  }
  if (ok) {
    const size_t bytes = static_cast<size_t>(atlas.TexWidth) * static_cast<size_t>(atlas.TexHeight);
    atlas.ClearTexData();
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(bytes));
    ok = file_->get(pixels_, std::as_writable_bytes(std::span(atlas.TexPixelsAlpha8, bytes))).has_value();
  }
  if (!ok) {
    drop_fonts(io);
    file_.reset();
  }
  return ok;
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
  const ImVec4 light = col(245, 245, 247);
  const ImVec4 accent = col(51, 227, 141);
  const ImVec4 inactive = col(255, 255, 255, 28);
  const ImVec4 hovered = col(255, 255, 255, 55);
  const ImVec4 active = col(255, 255, 255, 80);
  const ImVec4 stroke = col(60, 60, 60);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = light;
  c[ImGuiCol_WindowBg] = col(12, 12, 14);
  c[ImGuiCol_ChildBg] = col(12, 12, 14, 0);
  c[ImGuiCol_PopupBg] = col(12, 12, 14);
  c[ImGuiCol_TableRowBgAlt] = col(26, 26, 29);
  // Sunken areas (text fields) keep their fill; the framed controls that change with the pointer
  // (check boxes, sliders, combo boxes) take the widget states.
  c[ImGuiCol_FrameBg] = col(37, 37, 41);
  c[ImGuiCol_FrameBgHovered] = hovered;
  c[ImGuiCol_FrameBgActive] = active;
  c[ImGuiCol_Button] = inactive;
  c[ImGuiCol_ButtonHovered] = hovered;
  c[ImGuiCol_ButtonActive] = active;
  // A selected row or header is filled like a selection.
  c[ImGuiCol_Header] = accent;
  c[ImGuiCol_HeaderHovered] = hovered;
  c[ImGuiCol_HeaderActive] = active;
  c[ImGuiCol_TextSelectedBg] = accent;
  c[ImGuiCol_CheckMark] = light;
  c[ImGuiCol_SliderGrab] = light;
  c[ImGuiCol_SliderGrabActive] = light;
  // The keyboard focus ring is the selection's outline; the dark selection stroke would vanish on the
  // dark panels, so the ring takes the selection's fill.
  c[ImGuiCol_NavHighlight] = accent;
  c[ImGuiCol_NavWindowingHighlight] = accent;
  c[ImGuiCol_DragDropTarget] = accent;
  c[ImGuiCol_Separator] = stroke;
  c[ImGuiCol_SeparatorHovered] = hovered;
  c[ImGuiCol_SeparatorActive] = active;
  c[ImGuiCol_Border] = stroke;
  c[ImGuiCol_ResizeGrip] = inactive;
  c[ImGuiCol_ResizeGripHovered] = hovered;
  c[ImGuiCol_ResizeGripActive] = active;
  c[ImGuiCol_Tab] = inactive;
  c[ImGuiCol_TabHovered] = hovered;
  c[ImGuiCol_TabActive] = active;
  c[ImGuiCol_TabUnfocused] = inactive;
  c[ImGuiCol_TabUnfocusedActive] = active;
  c[ImGuiCol_TitleBg] = col(18, 18, 20);
  c[ImGuiCol_TitleBgActive] = col(18, 18, 20);
  c[ImGuiCol_TitleBgCollapsed] = col(18, 18, 20);
  c[ImGuiCol_PlotLines] = light;
  c[ImGuiCol_PlotLinesHovered] = accent;
  c[ImGuiCol_PlotHistogram] = light;
  c[ImGuiCol_PlotHistogramHovered] = accent;
  c[ImGuiCol_ScrollbarGrab] = col(255, 255, 255, 153);
  c[ImGuiCol_ScrollbarGrabHovered] = col(255, 255, 255, 210);
  c[ImGuiCol_ScrollbarGrabActive] = col(255, 255, 255, 255);
  c[ImGuiCol_TableHeaderBg] = col(26, 26, 29);
  style.FrameRounding = 8.0f;
  style.GrabRounding = 8.0f;
  style.PopupRounding = 8.0f;
  style.TabRounding = 8.0f;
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

std::string fit_text(std::string_view text, float size, float width, Family family) {
  if (text_size(text, size, family).x <= width) return std::string(text);
  // The longest prefix, in characters, that fits with the ellipsis.
  size_t lo = 0;
  size_t hi = scalar_count(text);
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (text_size(std::string(first_scalars(text, mid)) + "…", size, family).x <= width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return std::string(first_scalars(text, lo)) + "…";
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
  if (DrawLog* log = attached_draw_log()) log->texts.push_back({std::string(text), r, size, color, family});
  return r;
}

namespace {

void log_shape(DrawnShape::Kind kind, ImVec2 min, ImVec2 max, ImU32 color, float stroke = 0.0f, Radii radii = {}) {
  if (DrawLog* log = attached_draw_log()) {
    log->shapes.push_back({kind, {min.x, min.y, max.x, max.y}, color, stroke, radii});
  }
}

// Clockwise from the top left, as ImGui's anti-aliased fill wants it.
void path_rounded_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, Radii radii) {
  const Radii r = fitted_radii(max.x - min.x, max.y - min.y, radii);
  const float tl = r.top_left, tr = r.top_right, br = r.bottom_right, bl = r.bottom_left;
  constexpr float PI = 3.14159265358979f;
  auto corner = [&](ImVec2 centre, float radius, float from, ImVec2 point) {
    if (radius < 0.01f) {
      dl->PathLineTo(point);
    } else {
      dl->PathArcTo(centre, radius, from, from + PI * 0.5f);
    }
  };
  corner(ImVec2(min.x + tl, min.y + tl), tl, PI, min);
  corner(ImVec2(max.x - tr, min.y + tr), tr, PI * 1.5f, ImVec2(max.x, min.y));
  corner(ImVec2(max.x - br, max.y - br), br, 0.0f, max);
  corner(ImVec2(min.x + bl, max.y - bl), bl, PI * 0.5f, ImVec2(min.x, max.y));
  // Where two arcs meet (the ends of a pill) the same point comes twice; a zero-length segment
  // gives the stroke's joint no direction and it draws a spike.
  ImVector<ImVec2>& path = dl->_Path;
  int kept = 0;
  for (int i = 0; i < path.Size; ++i) {
    const ImVec2 p = path[i];
    if (kept > 0 && std::fabs(p.x - path[kept - 1].x) < 0.01f && std::fabs(p.y - path[kept - 1].y) < 0.01f) continue;
    path[kept++] = p;
  }
  if (kept > 1 && std::fabs(path[0].x - path[kept - 1].x) < 0.01f && std::fabs(path[0].y - path[kept - 1].y) < 0.01f) {
    --kept;
  }
  path.resize(kept);
}

}  // namespace

Radii fitted_radii(float width, float height, Radii r) {
  const float w = std::max(width, 0.0f);
  const float h = std::max(height, 0.0f);
  const float cap = std::min(w, h) * 0.5f;
  Radii f{std::clamp(r.top_left, 0.0f, cap), std::clamp(r.top_right, 0.0f, cap), std::clamp(r.bottom_right, 0.0f, cap),
          std::clamp(r.bottom_left, 0.0f, cap)};
  // Corners of different radii on one side may still overlap; shrink all four by one factor, as
  // CSS does, so the shape keeps its proportions.
  float scale = 1.0f;
  auto fit = [&](float side, float a, float b) {
    if (a + b > side && a + b > 0.0f) scale = std::min(scale, side / (a + b));
  };
  fit(w, f.top_left, f.top_right);
  fit(w, f.bottom_left, f.bottom_right);
  fit(h, f.top_left, f.bottom_left);
  fit(h, f.top_right, f.bottom_right);
  return {f.top_left * scale, f.top_right * scale, f.bottom_right * scale, f.bottom_left * scale};
}

void fill_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding) {
  fill_rect(dl, min, max, color, Radii::all(rounding));
}

void fill_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, Radii radii) {
  if (max.x > min.x && max.y > min.y) {
    path_rounded_rect(dl, min, max, radii);
    dl->PathFillConvex(color);
  }
  log_shape(DrawnShape::Kind::Rect, min, max, color, 0.0f, radii);
}

void stroke_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding, float width) {
  stroke_rect(dl, min, max, color, Radii::all(rounding), width);
}

void stroke_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, Radii radii, float width) {
  if (max.x > min.x && max.y > min.y && width > 0.0f) {
    path_rounded_rect(dl, min, max, radii);
    dl->PathStroke(color, ImDrawFlags_Closed, width);
  }
  log_shape(DrawnShape::Kind::RectOutline, min, max, color, width, radii);
}

void fill_circle(ImDrawList* dl, ImVec2 c, float radius, ImU32 color) {
  dl->AddCircleFilled(c, radius, color, 0);
  log_shape(DrawnShape::Kind::Circle, ImVec2(c.x - radius, c.y - radius), ImVec2(c.x + radius, c.y + radius), color);
}

void stroke_circle(ImDrawList* dl, ImVec2 c, float radius, ImU32 color, float width) {
  dl->AddCircle(c, radius, color, 0, width);
  log_shape(DrawnShape::Kind::CircleOutline, ImVec2(c.x - radius, c.y - radius),
            ImVec2(c.x + radius, c.y + radius), color, width);
}

void draw_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 color, float width) {
  dl->AddLine(a, b, color, width);
  log_shape(DrawnShape::Kind::Line, ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)),
            ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)), color, width);
}

void draw_image(ImDrawList* dl, uintptr_t texture, ImVec2 min, ImVec2 max) {
  dl->AddImage(reinterpret_cast<ImTextureID>(texture), min, max);
  if (DrawLog* log = attached_draw_log()) log->images.push_back({texture, {min.x, min.y, max.x, max.y}});
}

void fill_mesh(ImDrawList* dl, std::span<const ImVec2> positions, std::span<const ImU32> colors,
               std::span<const uint16_t> indices) {
  const size_t n = std::min(positions.size(), colors.size());
  if (n > 0 && indices.size() >= 3) {
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    dl->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(n));
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (size_t i = 0; i < n; ++i) dl->PrimWriteVtx(positions[i], uv, colors[i]);
    for (uint16_t index : indices) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + std::min<size_t>(index, n - 1)));
  }
  if (DrawLog* log = attached_draw_log()) {
    DrawnMesh mesh;
    for (size_t i = 0; i < n; ++i) {
      mesh.positions.push_back({positions[i].x, positions[i].y});
      mesh.colors.push_back(colors[i]);
    }
    mesh.indices.assign(indices.begin(), indices.end());
    log->meshes.push_back(std::move(mesh));
  }
}

void log_text(std::string_view text, ImVec2 min, ImVec2 max, float size, ImU32 color, Family family) {
  if (DrawLog* log = attached_draw_log()) {
    log->texts.push_back({std::string(text), {min.x, min.y, max.x, max.y}, size, color, family});
  }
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
