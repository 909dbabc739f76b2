// The window's frame drawn headless: an ImGui context without a window, its fonts built, the
// display size set. The drawing helpers record texts, shapes and interactive areas, so the tests
// find "Fitur" by name and click it as a person would.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "fakes.h"
#include "headless.h"
#include "settings/frame.h"
#include "settings/gui.h"
#include "settings/logo.h"

namespace qn::settings {
namespace {

using testing::HeadlessWindow;
using testing::RecordingContext;

TEST(SettingsFrame, CreationPublishesTheContextOnce) {
  HeadlessWindow w;
  ASSERT_NE(w.cell.get(), nullptr);
  EXPECT_EQ(*w.cell.get(), w.context);
  // A second window keeps the handle that is there.
  auto other = std::make_shared<RecordingContext>();
  (void)create_settings_app(other, w.h.config, w.h.services(), {}, w.cell);
  EXPECT_EQ(*w.cell.get(), w.context);
}

TEST(SettingsFrame, GeistIsBakedAtThePagesSizes) {
  HeadlessWindow w;
  ImFont* label = font_for(Family::Proportional, 12.5f);
  EXPECT_FLOAT_EQ(label->FontSize, 12.5f);
  EXPECT_FLOAT_EQ(font_for(Family::Proportional, 20.0f)->FontSize, 20.0f);
  EXPECT_FLOAT_EQ(font_for(Family::Mono, 11.5f)->FontSize, 11.5f);
  EXPECT_NE(font_for(Family::Mono, 11.5f), font_for(Family::Proportional, 11.5f));
  // The signs the frame draws are in the font, not replaced by its fallback glyph.
  for (ImWchar c : {0x00D7, 0x2212, 0x00B7, 0x2039, 0x203A}) {
    EXPECT_NE(label->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
}

TEST(SettingsFrame, PanelsSitWhereTheyBelong) {
  HeadlessWindow w;
  w.frame();
  const DrawnItem* bar = w.log.find_item("title bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_FLOAT_EQ(bar->rect.height(), 34.0f);
  EXPECT_FLOAT_EQ(bar->rect.width(), 800.0f);
  const DrawnItem* general = w.log.find_item("General");
  ASSERT_NE(general, nullptr);
  EXPECT_FLOAT_EQ(general->rect.x0, 10.0f);
  EXPECT_FLOAT_EQ(general->rect.width(), 152.0f);
  EXPECT_FLOAT_EQ(general->rect.height(), 30.0f);
  // Tentang sits at the bottom of the sidebar, inside its 14-point margin.
  const DrawnItem* about = w.log.find_item("Tentang");
  ASSERT_NE(about, nullptr);
  EXPECT_FLOAT_EQ(about->rect.y1, 640.0f - 14.0f);
  // The page header starts at the central panel's margin.
  const DrawnText* title = w.log.find_text("General");
  ASSERT_NE(title, nullptr);
  const DrawnText* header = nullptr;
  for (const auto& t : w.log.texts) {
    if (t.text == "General" && t.size == 20.0f) header = &t;
  }
  ASSERT_NE(header, nullptr);
  EXPECT_FLOAT_EQ(header->rect.x0, 172.0f + 18.0f);
  EXPECT_FLOAT_EQ(header->rect.y0, 34.0f + 14.0f);
}

// The header's 28 × 28 box: the sidebar's margin plus 4 from the left, at the top of the sidebar.
const DrawnShape* logo_box(const DrawLog& log) {
  for (const auto& s : log.shapes) {
    if (s.kind == DrawnShape::Kind::Rect && s.color == rgb(37, 37, 41) && s.rect.width() == 28.0f &&
        s.rect.height() == 28.0f) {
      return &s;
    }
  }
  return nullptr;
}

TEST(SettingsFrame, TheLogoIsUploadedUnderItsNameAndDrawnInsideTheHeaderBox) {
  std::vector<std::string> names;
  RgbaImage uploaded;
  HeadlessWindow w(800, 640, [&](std::string_view name, const RgbaImage& image) -> uintptr_t {
    names.emplace_back(name);
    uploaded = image;
    return 42;
  });
  ASSERT_EQ(names, std::vector<std::string>{"orvex_logo_white"});
  EXPECT_EQ(uploaded.width, 64);
  EXPECT_EQ(uploaded.height, 64);
  EXPECT_EQ(uploaded.pixels.data(), logo_image().pixels.data());
  EXPECT_EQ(w.app.logo, 42u);

  w.frame();
  const DrawnShape* box = logo_box(w.log);
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(box->rect.x0, 10.0f + 4.0f);
  EXPECT_FLOAT_EQ(box->rect.y0, 34.0f + 14.0f);
  ASSERT_EQ(w.log.images.size(), 1u);
  const DrawnImage& logo = w.log.images[0];
  EXPECT_EQ(logo.texture, 42u);
  // Shrunk by 3.5 on every side: 21 × 21.
  EXPECT_FLOAT_EQ(logo.rect.x0, box->rect.x0 + 3.5f);
  EXPECT_FLOAT_EQ(logo.rect.y0, box->rect.y0 + 3.5f);
  EXPECT_FLOAT_EQ(logo.rect.x1, box->rect.x1 - 3.5f);
  EXPECT_FLOAT_EQ(logo.rect.y1, box->rect.y1 - 3.5f);
  EXPECT_FLOAT_EQ(logo.rect.width(), 21.0f);
}

TEST(SettingsFrame, WithoutALogoTextureTheHeaderBoxStandsEmpty) {
  // No renderer at all, and a renderer whose upload failed.
  for (TextureUploader upload : {TextureUploader{}, TextureUploader([](std::string_view, const RgbaImage&) {
                                   return uintptr_t{0};
                                 })}) {
    HeadlessWindow w(800, 640, upload);
    EXPECT_EQ(w.app.logo, 0u);
    w.frame();
    EXPECT_NE(logo_box(w.log), nullptr);
    EXPECT_TRUE(w.log.images.empty());
    EXPECT_NE(w.log.find_text("quartzNook"), nullptr);
  }
}

TEST(SettingsFrame, AtTheMinimumWidthThePageColumnIs438Wide) {
  HeadlessWindow w(660, 520);
  w.frame();
  const DrawnText* pill = w.log.find_text("Aktif");
  ASSERT_NE(pill, nullptr);
  // The pill is right-aligned in the column: 172 + 18 + 438 − 58 / 2 is its centre.
  EXPECT_NEAR(pill->rect.cx(), 172.0f + 18.0f + 438.0f - 29.0f, 0.01f);
}

TEST(SettingsFrame, ClickingFiturAndTentangByName) {
  HeadlessWindow w;
  w.frame();
  w.click("Fitur");
  EXPECT_EQ(w.app.tab, SettingsTab::Features);
  w.frame();
  const DrawnText* header = w.log.find_text("Pilih modul fitur di bawah untuk mengatur perilaku, tampilan, dan notifikasi quartzNook.");
  EXPECT_NE(header, nullptr);
  // The highlight follows: the selected entry is filled with its accent at alpha 36.
  const DrawnItem* fitur = w.log.find_item("Fitur");
  ASSERT_NE(fitur, nullptr);
  const bool highlighted = std::any_of(w.log.shapes.begin(), w.log.shapes.end(), [&](const DrawnShape& s) {
    return s.kind == DrawnShape::Kind::Rect && s.color == rgba(51, 227, 141, 36) && s.rect.y0 == fitur->rect.y0;
  });
  EXPECT_TRUE(highlighted);

  w.app.feature_page = FeaturePage::HudPopups;
  w.click("Tentang");
  EXPECT_EQ(w.app.tab, SettingsTab::About);
  EXPECT_EQ(w.app.feature_page, FeaturePage::HudPopups);
  w.frame();
  EXPECT_EQ(w.log.find_text("Aktif"), nullptr);  // Tentang has no page header
}

TEST(SettingsFrame, FiturAgainFromASubPageReturnsToTheGrid) {
  HeadlessWindow w;
  w.frame();
  w.click("Fitur");
  w.app.feature_page = FeaturePage::LyricsMedia;
  w.frame();
  EXPECT_NE(w.log.find_text("Lirik & Media"), nullptr);
  EXPECT_NE(w.log.find_item("‹  Fitur"), nullptr);
  w.click("General");
  w.click("Fitur");
  EXPECT_EQ(w.app.feature_page, FeaturePage::LyricsMedia);
  w.click("Fitur");
  EXPECT_EQ(w.app.feature_page, FeaturePage::Grid);
}

TEST(SettingsFrame, BackLinkShowsTheGridInTheSameFrame) {
  HeadlessWindow w;
  w.app.tab = SettingsTab::Features;
  w.app.feature_page = FeaturePage::Cubby;
  w.frame();
  const DrawnItem* back = w.log.find_item("‹  Fitur");
  ASSERT_NE(back, nullptr);
  w.press(back->rect.cx(), back->rect.cy());
  w.release();
  EXPECT_EQ(w.app.feature_page, FeaturePage::Grid);
  EXPECT_NE(w.log.find_text("Fitur"), nullptr);
  EXPECT_EQ(w.log.find_text("Cubby · LocalSend"), nullptr);
}

TEST(SettingsFrame, ButtonGlyphsShowTogetherWhileThePointerIsOnTheGroup) {
  HeadlessWindow w;
  w.move_to(400, 300);
  EXPECT_FALSE(w.glyphs_shown());
  // Inside the group box but between two buttons: all three glyphs at once.
  w.move_to(27, 17);
  EXPECT_NE(w.log.find_text("×"), nullptr);
  EXPECT_NE(w.log.find_text("−"), nullptr);
  EXPECT_NE(w.log.find_text("+"), nullptr);
  w.move_to(75, 17);
  EXPECT_FALSE(w.glyphs_shown());
  // Button colours, left to right.
  const uint32_t colours[] = {rgb(255, 95, 87), rgb(254, 188, 46), rgb(40, 200, 64)};
  for (int i = 0; i < 3; ++i) {
    const float cx = 18.0f + 18.0f * static_cast<float>(i);
    const bool drawn = std::any_of(w.log.shapes.begin(), w.log.shapes.end(), [&](const DrawnShape& s) {
      return s.kind == DrawnShape::Kind::Circle && s.color == colours[i] && std::abs(s.rect.cx() - cx) < 0.01f;
    });
    EXPECT_TRUE(drawn) << i;
  }
}

TEST(SettingsFrame, WindowButtonsSendTheirCommandsAndTheBarDrags) {
  HeadlessWindow w;
  w.frame();
  w.shell.calls.clear();
  w.click("×");
  EXPECT_EQ(w.shell.calls, (std::vector<std::string>{"hide"}));

  w.shell.calls.clear();
  w.click("+");
  w.click("+");
  EXPECT_EQ(w.shell.calls, (std::vector<std::string>{"maximize", "restore"}));

  // A press on the bar, and one on the title text, starts moving the window; a double click
  // does nothing more.
  const DrawnText* title = w.log.find_text("quartzNook · Pengaturan");
  ASSERT_NE(title, nullptr);
  for (ImVec2 p : {ImVec2(600, 17), ImVec2(title->rect.cx(), title->rect.cy())}) {
    w.shell.calls.clear();
    w.click_at(p.x, p.y);
    w.click_at(p.x, p.y);
    EXPECT_EQ(w.shell.calls, (std::vector<std::string>{"drag", "drag"}));
  }
}

}  // namespace
}  // namespace qn::settings
