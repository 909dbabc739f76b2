// The Tentang entry in the headless window: the update controls over the updater's shared state, the
// banner, the information and contact cards, the credits and the reset to defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/updater.h"
#include "headless.h"
#include "settings/pages/about.h"

namespace qn::settings {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessWindow;

constexpr float TALL = 1900;

void show_about(HeadlessWindow& w) {
  w.app.tab = SettingsTab::About;
  w.frame();
}

// The look of a standard button as ImGui drew it: its label in the theme's text colour, or faded.
bool enabled_label(const DrawLog& log, std::string_view text) {
  const DrawnText* t = log.find_text(text);
  return t != nullptr && t->color == LIGHT_TEXT;
}

TEST(AboutUpdate, TheCheckButtonStartsACheckAndIsDisabledWhileOneRuns) {
  HeadlessWindow w(800, TALL);
  show_about(w);
  EXPECT_NE(w.log.find_text("Pembaruan perangkat lunak"), nullptr);
  EXPECT_TRUE(enabled_label(w.log, "Periksa pembaruan"));
  EXPECT_EQ(w.log.find_text("Unduh dan pasang"), nullptr);
  EXPECT_FALSE(w.app.repaint_due.has_value());
  w.click("Periksa pembaruan");
  EXPECT_EQ(w.h.update_checks, 1);

  // While the start-up check runs: its line, both buttons off, and a frame every 250 ms.
  w.h.update.state = {.status = "Memeriksa versi…", .pending = std::nullopt, .checking = true};
  w.frame();
  EXPECT_NE(w.log.find_text("Memeriksa versi…"), nullptr);
  EXPECT_FALSE(enabled_label(w.log, "Periksa pembaruan"));
  EXPECT_EQ(w.log.find_text("Unduh dan pasang"), nullptr);
  ASSERT_TRUE(w.app.repaint_due.has_value());
  EXPECT_EQ(*w.app.repaint_due, w.h.clock.now() + 250ms);
  w.click("Periksa pembaruan");
  EXPECT_EQ(w.h.update_checks, 1);
}

TEST(AboutUpdate, APendingReleaseShowsItsNotesAndTheInstallButton) {
  HeadlessWindow w(800, TALL);
  w.h.update.state.status = "Versi 0.7.0 tersedia.";
  w.h.update.state.pending = app::Release{"0.7.0", "https://x/setup.exe", std::string(64, 'a'), "Perbaikan lirik."};
  show_about(w);
  EXPECT_NE(w.log.find_text("Versi 0.7.0 tersedia."), nullptr);
  EXPECT_NE(w.log.find_text("Perbaikan lirik."), nullptr);
  EXPECT_TRUE(enabled_label(w.log, "Unduh dan pasang"));
  w.click("Unduh dan pasang");
  EXPECT_EQ(w.h.downloads, 1);
  // Busy: both off from the next frame on.
  w.h.update.state.checking = true;
  w.frame();
  EXPECT_FALSE(enabled_label(w.log, "Unduh dan pasang"));
  EXPECT_FALSE(enabled_label(w.log, "Periksa pembaruan"));
  w.click("Unduh dan pasang");
  EXPECT_EQ(w.h.downloads, 1);
}

// The page over the program's own updater, with the build's empty origins and threads that run at
// once (or never start).
TEST(AboutUpdate, TheRealUpdaterWithoutOriginsSaysSoAndLeavesTheButtonsUsable) {
  HeadlessWindow w(800, TALL);
  app::UpdaterSetup setup;
  bool threads_start = true;
  setup.start_thread = [&](std::function<void()> body) {
    if (threads_start) body();
    return threads_start;
  };
  setup.state = &w.h.update;
  w.app.services.start_update_check = [&] { app::start_update_check(setup); };
  w.app.services.start_installer_download = [&] { return app::start_installer_download(setup); };
  show_about(w);
  w.click("Periksa pembaruan");
  w.frame();
  EXPECT_NE(w.log.find_text("Server pembaruan belum tersedia."), nullptr);
  EXPECT_TRUE(enabled_label(w.log, "Periksa pembaruan"));
  EXPECT_FALSE(w.app.repaint_due.has_value());

  // A download whose thread cannot start does not leave the buttons disabled.
  threads_start = false;
  w.h.update.state.pending = app::Release{"0.7.0", "https://x/setup.exe", std::string(64, 'a'), "Catatan."};
  w.frame();
  w.click("Unduh dan pasang");
  w.frame();
  EXPECT_FALSE(w.h.update.snapshot().checking);
  EXPECT_NE(w.log.find_text("Unduhan installer tidak dapat dimulai."), nullptr);
  EXPECT_TRUE(enabled_label(w.log, "Unduh dan pasang"));
}

TEST(AboutBanner, TheGradientRunsInSeventeenColumnsOfTwoColours) {
  EXPECT_EQ(banner_gradient_column(0).top, rgb(200, 78, 26));
  EXPECT_EQ(banner_gradient_column(0).bottom, rgb(184, 36, 98));
  // t = 0.5: 223, 116.5 → 117, 51; 219.5 → 220, 117, 110.
  EXPECT_EQ(banner_gradient_column(8).top, rgb(223, 117, 51));
  EXPECT_EQ(banner_gradient_column(8).bottom, rgb(220, 117, 110));
  EXPECT_EQ(banner_gradient_column(16).top, rgb(246, 155, 76));
  EXPECT_EQ(banner_gradient_column(16).bottom, rgb(255, 198, 122));

  HeadlessWindow w(800, TALL);
  show_about(w);
  ASSERT_EQ(w.log.meshes.size(), 1u);
  const DrawnMesh& mesh = w.log.meshes[0];
  ASSERT_EQ(mesh.positions.size(), 34u);
  ASSERT_EQ(mesh.indices.size(), 96u);
  // Pairs from the left edge to the right edge, top then bottom.
  const float left = mesh.positions[0][0];
  const float right = mesh.positions[32][0];
  EXPECT_FLOAT_EQ(mesh.positions[1][1] - mesh.positions[0][1], 152.0f);
  EXPECT_FLOAT_EQ(mesh.positions[16][0], (left + right) * 0.5f);
  for (int i = 0; i <= 16; ++i) {
    EXPECT_EQ(mesh.colors[static_cast<size_t>(2 * i)], banner_gradient_column(i).top) << i;
    EXPECT_EQ(mesh.colors[static_cast<size_t>(2 * i + 1)], banner_gradient_column(i).bottom) << i;
  }
  EXPECT_EQ((std::vector<uint16_t>(mesh.indices.begin(), mesh.indices.begin() + 6)),
            (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
  // The name and the short version on the banner, and the badge below it.
  EXPECT_NE(w.log.find_text("0.6"), nullptr);
  EXPECT_NE(w.log.find_text("v0.6.1 · Stable"), nullptr);
}

TEST(AboutInfo, ThePageCountFallsBackToTheClockPage) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) {
    for (auto& p : c.pages) p.enabled = false;
  });
  show_about(w);
  EXPECT_NE(w.log.find_text("1 Halaman Aktif"), nullptr);
  EXPECT_NE(w.log.find_text("v0.6.1"), nullptr);
  // No page header above the body.
  EXPECT_EQ(w.log.find_text("Aktif"), nullptr);
}

TEST(CopiedRecently, TwoWholeSecondsAndAClockThatWentBack) {
  const Instant t0{std::chrono::hours(5)};
  EXPECT_FALSE(copied_recently(std::nullopt, t0));
  EXPECT_TRUE(copied_recently(t0, t0));
  EXPECT_TRUE(copied_recently(t0, t0 + 1999ms));
  EXPECT_FALSE(copied_recently(t0, t0 + 2s));
  EXPECT_TRUE(copied_recently(t0, t0 - 1s));
}

TEST(AboutContact, CopyShowsTersalinForTwoSecondsFromTheLastClick) {
  HeadlessWindow w(800, TALL);
  show_about(w);
  EXPECT_NE(w.log.find_text("Hubungi Developer (Kuarsa Dev)"), nullptr);
  w.click("Salin");
  ASSERT_EQ(w.h.clipboard->sets.size(), 1u);
  EXPECT_EQ(w.h.clipboard->sets[0], contact_address());
  w.frame();
  EXPECT_NE(w.log.find_item("Tersalin ✓"), nullptr);
  // It asks to be drawn again so that the label goes back without input.
  ASSERT_TRUE(w.app.repaint_due.has_value());
  EXPECT_EQ(*w.app.repaint_due, w.h.clock.now() + 250ms);

  w.h.clock.advance(1500ms);
  w.click("Tersalin ✓");  // a second copy restarts the two seconds
  EXPECT_EQ(w.h.clipboard->sets.size(), 2u);
  w.h.clock.advance(1900ms);
  w.frame();
  EXPECT_NE(w.log.find_item("Tersalin ✓"), nullptr);
  w.h.clock.advance(100ms);
  w.frame();
  EXPECT_NE(w.log.find_item("Salin"), nullptr);
  EXPECT_FALSE(w.app.repaint_due.has_value());
  // A clipboard that refuses the text still shows the feedback.
  w.h.clipboard->refuse_set = true;
  w.click("Salin");
  w.frame();
  EXPECT_NE(w.log.find_item("Tersalin ✓"), nullptr);
  EXPECT_TRUE(w.h.saved.empty());
}

TEST(AboutContact, InTheNarrowestWindowTheAddressLineGivesWayToTheButtons) {
  HeadlessWindow w(660, TALL);
  show_about(w);
  const DrawnText* line = nullptr;
  for (const auto& t : w.log.texts) {
    if (t.text.starts_with(std::string(contact_address()) + " · ")) line = &t;
  }
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text.ends_with("…")) << line->text;
  EXPECT_LT(line->rect.x1, w.log.find_item("Salin")->rect.x0);
}

TEST(AboutContact, SendMailOpensTheFeedbackLink) {
  HeadlessWindow w(800, TALL);
  show_about(w);
  w.click("Kirim Email");
  ASSERT_EQ(w.h.shell->uris.size(), 1u);
  EXPECT_EQ(w.h.shell->uris[0], "mailto:" + std::string(contact_address()) + "?subject=quartzNook%20Feedback");
}

TEST(AboutCredits, TheListOpensInTheFrameOfTheClickWhileTheChevronFollowsNextFrame) {
  HeadlessWindow w(800, TALL);
  show_about(w);
  EXPECT_NE(w.log.find_text("›"), nullptr);
  EXPECT_EQ(w.log.find_text("• Nager.Date — Hari libur nasional Indonesia"), nullptr);
  w.click("Info fitur, protokol & sumber publik");
  EXPECT_TRUE(w.app.credits_open);
  EXPECT_NE(w.log.find_text("• Nager.Date — Hari libur nasional Indonesia"), nullptr);
  EXPECT_NE(w.log.find_text("›"), nullptr);
  EXPECT_EQ(w.log.find_text("⌄"), nullptr);
  w.frame();
  EXPECT_NE(w.log.find_text("⌄"), nullptr);
  int bullets = 0;
  for (const auto& t : w.log.texts) bullets += t.text.starts_with("• ") ? 1 : 0;
  EXPECT_EQ(bullets, 7);
  w.click("Info fitur, protokol & sumber publik");
  EXPECT_FALSE(w.app.credits_open);
}

TEST(AboutReset, WritesExactlyTheDefaultsAndRemovesTheAutostartEntryInTheSameFrame) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) {
    c.pages[0].enabled = false;
    std::swap(c.pages[1], c.pages[2]);
    c.prayer_auto_location = false;
    c.prayer_city = "Medan";
    c.sumopod_api_key = "sk-rahasia";
    c.parley_style = "santai";
    c.localsend_save_dir = "/data";
    c.width = 200.0f;
  });
  // Started with the session: the entry exists and the switch is on.
  w.h.autostart->enabled = true;
  w.app.config->write([](app::AppConfig& c) { c.launch_on_startup = true; });
  show_about(w);
  w.click("Reset ke Bawaan");
  ASSERT_EQ(w.h.saved.size(), 1u);
  EXPECT_EQ(w.h.saved[0], app::AppConfig::defaults());
  EXPECT_EQ(w.config(), app::AppConfig::defaults());
  EXPECT_FALSE(w.h.autostart->enabled);
  EXPECT_EQ(w.h.autostart->removed, 1);
  w.frame();
  EXPECT_EQ(w.h.saved.size(), 1u);
}

}  // namespace
}  // namespace qn::settings
