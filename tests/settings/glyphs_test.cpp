// Every character the window draws has a glyph in the font it is drawn with (Geist, or a fallback
// merged behind it), and the theme leaves none of ImGui's default blue.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/utf.h"
#include "headless.h"
#include "support/temp_dir.h"

namespace qn::settings {
namespace {

using testing::HeadlessWindow;

// The characters of `text` that `font` has no glyph for.
std::u32string missing_glyphs(ImFont* font, std::string_view text) {
  std::u32string missing;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = decode_utf8(text, pos);
    if (!c) break;
    if (*c == U'\n') continue;
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(*c)) == nullptr) missing.push_back(*c);
  }
  return missing;
}

std::string hex(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) out += "U+" + std::to_string(static_cast<uint32_t>(c)) + " ";
  return out;
}

// Every entry and sub-page, with the switches that show more rows and items turned on.
TEST(Glyphs, EveryTextOfEveryPageDraws) {
  const auto all_on = [](app::AppConfig& c) {
    c.show_date = c.show_laptop_battery = c.show_bluetooth_battery = c.thin_border = true;
    c.pages[1].enabled = false;
    c.clock_24h = false;
  };
  HeadlessWindow w(800, 1400, {}, all_on);
  std::set<std::string> seen;
  size_t texts = 0;
  auto check = [&] {
    for (const auto& t : w.log.texts) {
      ++texts;
      seen.insert(t.text);
      const std::u32string missing = missing_glyphs(font_for(t.family, t.size), t.text);
      EXPECT_TRUE(missing.empty()) << "\"" << t.text << "\" at " << t.size << ": " << hex(missing);
    }
  };
  for (SettingsTab tab : {SettingsTab::General, SettingsTab::Appearance, SettingsTab::Pages, SettingsTab::Parley,
                          SettingsTab::About}) {
    w.app.tab = tab;
    w.frame();
    check();
  }
  w.app.tab = SettingsTab::Features;
  for (FeaturePage p : {FeaturePage::Grid, FeaturePage::NotchContent, FeaturePage::PrayerSchedule,
                        FeaturePage::HudPopups, FeaturePage::LyricsMedia, FeaturePage::Cubby}) {
    w.app.feature_page = p;
    w.frame();
    // The title bar's glyphs show while the pointer is on them.
    w.move_to(27, 17);
    check();
  }
  EXPECT_GT(texts, 200u);
  // The signs the pages draw beyond Latin-1 were all among the texts checked.
  for (const char* sign : {"×", "−", "↑", "↓", "‹  Fitur", "›", "quartzNook · Pengaturan"}) {
    EXPECT_TRUE(seen.contains(sign)) << sign;
  }
}

TEST(Glyphs, TheSignsOfThePagesDrawAtEveryUiSize) {
  HeadlessWindow w;
  const std::string signs = "— – · × − ‹ › • … ↑ ↓ ← → ≤ ≥ ⌄ ✓ ✔ ✕ ‘ ’ “ ” é ü ß";
  for (float size : {9.5f, 10.0f, 11.5f, 12.5f, 13.8f, 16.0f, 20.0f, 28.0f}) {
    EXPECT_EQ(hex(missing_glyphs(font_for(Family::Proportional, size), signs)), "") << size;
  }
  for (float size : {8.5f, 11.5f, 14.0f, 20.0f}) {
    EXPECT_EQ(hex(missing_glyphs(font_for(Family::Mono, size), "· × − ↑ ↓ 0123456789 %")), "") << size;
  }
}

TEST(Glyphs, TextTheUserTypedDrawsAtTheSizesItIsShownAt) {
  HeadlessWindow w;
  // A city, a folder and a device name in other scripts: Polish, Vietnamese, Greek, Cyrillic,
  // Chinese, Japanese kana.
  const std::string typed = "Łódź Đà Nẵng Αθήνα Москва 北京 上海 東京 とうきょう トウキョウ D:\\文件\\Cubby";
  for (float size : {10.5f, 11.0f, 11.5f, 12.5f}) {
    ASSERT_TRUE(is_user_text_size(size));
    EXPECT_EQ(hex(missing_glyphs(font_for(Family::Proportional, size), typed)), "") << size;
  }
  // Geist's own glyphs come first: the Latin letters are Geist's, not the fallback's.
  ImFont* label = font_for(Family::Proportional, 12.5f);
  EXPECT_EQ(label->ConfigData->FontData, ImGui::GetIO().Fonts->ConfigData[0].FontData);
}

TEST(Glyphs, FontsStayUsableAfterTheirSourcesAreReleased) {
  HeadlessWindow w;
  w.frame();
  release_font_sources(ImGui::GetIO());
  EXPECT_EQ(ImGui::GetIO().Fonts->TexPixelsAlpha8, nullptr);
  EXPECT_TRUE(ImGui::GetIO().Fonts->ConfigData.empty());
  w.open("Appearance");
  EXPECT_NE(w.log.find_text("Pratinjau langsung"), nullptr);
  EXPECT_EQ(hex(missing_glyphs(font_for(Family::Proportional, 12.5f), "Łódź 北京 ⌄ ✓")), "");
}

// The fonts put away for a hidden window and brought back are the fonts as they were baked: every
// font's glyphs and lookup tables and the atlas's pixels; while away, no glyph stays in memory, and
// no file is left in the folder.
TEST(FontStash, TheFontsBroughtBackAreTheBakedOnes) {
  HeadlessWindow w;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  ASSERT_NE(atlas.TexPixelsAlpha8, nullptr);
  struct Font {
    std::vector<ImFontGlyph> glyphs;
    std::vector<ImWchar> lookup;
    std::vector<float> advances;
    ImWchar fallback = 0;
  };
  const auto fonts_now = [&] {
    std::vector<Font> fonts;
    for (const ImFont* f : atlas.Fonts) {
      fonts.push_back({{f->Glyphs.begin(), f->Glyphs.end()},
                       {f->IndexLookup.begin(), f->IndexLookup.end()},
                       {f->IndexAdvanceX.begin(), f->IndexAdvanceX.end()},
                       f->FallbackGlyph != nullptr ? static_cast<ImWchar>(f->FallbackGlyph->Codepoint) : ImWchar(0)});
    }
    return fonts;
  };
  const auto same = [](const std::vector<Font>& a, const std::vector<Font>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].glyphs.size() != b[i].glyphs.size() || a[i].lookup != b[i].lookup || a[i].advances != b[i].advances ||
          a[i].fallback != b[i].fallback ||
          std::memcmp(a[i].glyphs.data(), b[i].glyphs.data(), a[i].glyphs.size() * sizeof(ImFontGlyph)) != 0)
        return false;
    }
    return true;
  };
  const std::vector<Font> baked = fonts_now();
  const size_t bytes = static_cast<size_t>(atlas.TexWidth) * static_cast<size_t>(atlas.TexHeight);
  const std::vector<unsigned char> pixels(atlas.TexPixelsAlpha8, atlas.TexPixelsAlpha8 + bytes);

  test::TempDir folder;
  FontStash stash;
  ASSERT_TRUE(stash.take(io, folder.path()));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  release_font_sources(io);  // as after the first frame
  for (int round = 0; round < 2; ++round) {
    stash.put_away(io);
    size_t kept = 0;
    for (const ImFont* f : atlas.Fonts) kept += static_cast<size_t>(f->Glyphs.Size + f->IndexLookup.Size);
    EXPECT_EQ(kept, 0u) << round;
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr) << round;
    ASSERT_TRUE(stash.bring_back(io)) << round;
    EXPECT_TRUE(same(fonts_now(), baked)) << round;
    ASSERT_NE(atlas.TexPixelsAlpha8, nullptr) << round;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), atlas.TexPixelsAlpha8)) << round;
    release_font_sources(io);
  }
  // The window draws with them as before.
  w.open("Appearance");
  EXPECT_NE(w.log.find_text("Pratinjau langsung"), nullptr);
  // Without a folder to spill into, nothing is taken.
  ASSERT_TRUE(stash.bring_back(io));
  ASSERT_NE(atlas.TexPixelsAlpha8, nullptr);
  FontStash none;
  EXPECT_FALSE(none.take(io, folder.path() / "missing"));
  EXPECT_FALSE(none.holds());
}

TEST(Theme, NoColourIsImGuisDefaultBlue) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiStyle style;
  apply_theme(style);
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    const ImVec4& c = style.Colors[i];
    // The dark theme's accents are a blue well above red and green (0.26, 0.59, 0.98).
    EXPECT_LT(c.z - std::max(c.x, c.y), 0.2f) << ImGui::GetStyleColorName(i);
  }
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_FrameBgHovered]), rgba(255, 255, 255, 55));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_FrameBgActive]), rgba(255, 255, 255, 80));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextSelectedBg]), ACCENT);
  EXPECT_EQ(style.ItemSpacing.x, 10.0f);
  EXPECT_EQ(style.ItemSpacing.y, 8.0f);
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace qn::settings
