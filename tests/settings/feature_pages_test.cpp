// The Fitur sub-pages and the grid's Cubby and quick cards in the headless window: what each shows
// for the configuration, the power reading and the prayer preview, and what a person's clicks do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/flags.h"
#include "headless.h"
#include "settings/pages/cubby.h"
#include "settings/pages/feature_cards.h"
#include "settings/pages/features.h"
#include "settings/pages/prayer_settings.h"
#include "support/temp_dir.h"

namespace qn::settings {
namespace {

using testing::HeadlessWindow;

// Window height shared by the tests here; the alias test also uses it to find an empty spot near
// the bottom edge.
constexpr float TALL = 1600;

// A window showing one Fitur sub-page from its first frame on.
void show(HeadlessWindow& w, FeaturePage page) {
  // Tab and sub-page are set before the frame is drawn, so the log already describes the wanted
  // page when this returns.
  w.app.tab = SettingsTab::Features;
  w.app.feature_page = page;
  w.frame();
}

clock::PrayerReady bandung() {
  clock::PrayerReady r;
  r.city = "Kota Bandung";
  r.country = "Indonesia";
  // Subuh at 4:35 and Ashar at 15:4 have a one-digit hour and a one-digit minute, so the page has
  // to pad both parts to show 04:35 and 15:04.
  r.times = {{{"Subuh", 4, 35}, {"Dzuhur", 11, 55}, {"Ashar", 15, 4}, {"Maghrib", 17, 58}, {"Isya", 19, 9}}};
  r.method = 20;
  return r;
}

TEST(BatteryTexts, FollowThePowerReading) {
  struct Case {
    // As the expected texts show, the values in order are: Bluetooth device present, its
    // percentage, the laptop's power state, the laptop's percentage. State 0 gives the plain
    // percentage, 1 adds the charging note, and NO_LAPTOP_BATTERY replaces the number with the
    // general hint.
    app::PowerReading power;
    const char* laptop;
    const char* bluetooth;
  };
  for (const Case& c : {
           Case{{false, 0, 0, 37}, "Terdeteksi baterai laptop (37%).",
                "Otomatis tampil jika ada perangkat Bluetooth terhubung yang melaporkan baterai."},
           Case{{true, 100, 1, 100}, "Terdeteksi baterai laptop (100%, mengisi daya).",
                "Terdeteksi perangkat Bluetooth terhubung (100%)."},
           Case{{true, 5, app::NO_LAPTOP_BATTERY, 0},
                "Otomatis tampil dengan cincin indikator jika dijalankan di laptop.",
                "Terdeteksi perangkat Bluetooth terhubung (5%)."},
       }) {
    EXPECT_EQ(laptop_battery_text(c.power), c.laptop);
    EXPECT_EQ(bluetooth_battery_text(c.power), c.bluetooth);
  }
}

TEST(NotchContentPage, TheBatteryRowsDescribeThisFramesReadingAndSwitchWithoutABattery) {
  HeadlessWindow w(800, TALL);
  // The harness reports a laptop on battery at 37 % and a Bluetooth device at 64 %.
  show(w, FeaturePage::NotchContent);
  EXPECT_NE(w.log.find_text("Terdeteksi baterai laptop (37%)."), nullptr);
  EXPECT_NE(w.log.find_text("Terdeteksi perangkat Bluetooth terhubung (64%)."), nullptr);
  EXPECT_NE(w.log.find_text("Pratinjau langsung"), nullptr);

  HeadlessWindow desktop(800, TALL);
  // The battery and the device list are emptied before the first frame, the one whose texts are
  // checked.
  desktop.h.power->battery = std::nullopt;
  desktop.h.power->bluetooth.clear();
  show(desktop, FeaturePage::NotchContent);
  EXPECT_NE(desktop.log.find_text("Otomatis tampil dengan cincin indikator jika dijalankan di laptop."), nullptr);
  // The setting stays editable on a machine without a battery; one click takes the switch from its
  // default off to on.
  desktop.click("Baterai laptop");
  EXPECT_TRUE(desktop.config().show_laptop_battery);
}

TEST(NotchContentPage, SwitchingTheClockOffRemovesTheFormatRowInTheSameFrame) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::NotchContent);
  EXPECT_NE(w.log.find_text("Format 24 jam"), nullptr);
  // Recognises the lines between rows by their height of 1 and their colour. The log is captured
  // by reference, so each call counts the lines of the frame drawn last.
  auto dividers = [&] {
    return std::count_if(w.log.shapes.begin(), w.log.shapes.end(), [](const DrawnShape& s) {
      return s.kind == DrawnShape::Kind::Rect && s.rect.height() == 1.0f && s.color == premultiplied(22, 22, 24, 22);
    });
  };
  const auto with_format = dividers();
  // No extra frame is drawn between this click and the checks, so the row has to vanish in the
  // frame that handles the click.
  w.click("Jam");
  EXPECT_FALSE(w.config().show_clock);
  EXPECT_EQ(w.log.find_text("Format 24 jam"), nullptr);
  // Text and clickable area are checked separately, since an invisible row could still take
  // clicks.
  EXPECT_EQ(w.log.find_item("Format 24 jam"), nullptr);
  // One line goes with the row; otherwise two would meet where the row had been.
  EXPECT_EQ(dividers(), with_format - 1);
  EXPECT_NE(w.log.find_text("Tanggal"), nullptr);
  // The format keeps its value while hidden.
  EXPECT_TRUE(w.config().clock_24h);
}

TEST(HudPopupsPage, EverySwitchEditsItsOwnField) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::HudPopups);
  // The pointer to member lets one loop read a different flag for each row.
  struct Row {
    const char* title;
    bool app::AppConfig::*field;
  };
  for (const Row& r : {Row{"Volume", &app::AppConfig::hud_volume}, Row{"Caps Lock", &app::AppConfig::hud_capslock},
                       Row{"Baterai & pengisian daya", &app::AppConfig::hud_battery},
                       Row{"Perangkat Bluetooth", &app::AppConfig::hud_bluetooth},
                       Row{"Perangkat USB", &app::AppConfig::hud_usb_device},
                       Row{"Notifikasi waktu shalat", &app::AppConfig::hud_prayer}}) {
    w.click(r.title);
    // These flags default to on, so one click leaves false. Checking right after the click catches
    // a row wired to another row's field, because its own flag would still be true.
    EXPECT_FALSE(w.config().*r.field) << r.title;
  }
  // Six clicks, six saves: none may save twice or be lost.
  EXPECT_EQ(w.h.saved.size(), 6u);
  EXPECT_EQ(feature_page_header(FeaturePage::HudPopups).title, std::string("HUD & Popups"));
}

TEST(LyricsPage, TheOffsetSliderStoresWhatItSets) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::LyricsMedia);
  const DrawnItem* track = w.log.find_item("Offset sinkronisasi lirik (positif = lebih awal)");
  ASSERT_NE(track, nullptr);
  // The left edge stores -3 and three quarters of the track stores 1.5. On an even scale that puts
  // the right end at 3, since -3 + 0.75 × 6 = 1.5.
  w.click_at(track->rect.x0, track->rect.cy());
  EXPECT_FLOAT_EQ(w.config().lyrics_offset_secs, -3.0f);
  w.click_at(track->rect.x0 + track->rect.width() * 0.75f, track->rect.cy());
  EXPECT_NEAR(w.config().lyrics_offset_secs, 1.5f, 1e-4f);
  w.click("Smart Audio Sync (WASAPI Loopback)");
  EXPECT_FALSE(w.config().lyrics_smart_sync);
}

TEST(QuickToggles, EditTheSameFieldsAsTheSubPages) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::Grid);
  EXPECT_NE(w.log.find_text("Akses Cepat"), nullptr);
  // Both quick cards start switched on, so one click each leaves the fields false.
  w.click("Notifikasi waktu shalat otomatis");
  EXPECT_FALSE(w.config().hud_prayer);
  w.click("Efek highlight kata lirik");
  EXPECT_FALSE(w.config().lyrics_word_highlight);
  // The popup page shows the same switch off.
  w.app.feature_page = FeaturePage::HudPopups;
  w.frame();
  const DrawnItem* sw = w.log.find_item("Notifikasi waktu shalat");
  ASSERT_NE(sw, nullptr);
  // An off switch is known by a rectangle in CONTROL_PRESSED whose corner is the switch's own;
  // without the position, another switch that is off would count as well.
  const bool off = std::any_of(w.log.shapes.begin(), w.log.shapes.end(), [&](const DrawnShape& s) {
    return s.kind == DrawnShape::Kind::Rect && s.color == CONTROL_PRESSED && s.rect.x0 == sw->rect.x0 &&
           s.rect.y0 == sw->rect.y0;
  });
  EXPECT_TRUE(off);
}

// --- Jadwal Shalat ---

TEST(PrayerPage, ThePreviewShowsLoadingErrorOrTheFiveTimes) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::PrayerSchedule);
  EXPECT_NE(w.log.find_text("Mengambil jadwal shalat dari Aladhan API..."), nullptr);

  // Changing the fake's state is enough: the next frame shows the new answer without another
  // request being scripted.
  w.h.prayer->state = clock::PrayerError{"Gagal menghubungi Aladhan API"};
  w.frame();
  const DrawnText* error = w.log.find_text("Gagal menghubungi Aladhan API");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->color, ERROR_TEXT);
  // The three states exclude each other, so the loading line must go once an error is shown.
  EXPECT_EQ(w.log.find_text("Mengambil jadwal shalat dari Aladhan API..."), nullptr);

  w.h.prayer->state = bandung();
  w.frame();
  std::vector<const DrawnText*> times;
  for (const char* t : {"04:35", "11:55", "15:04", "17:58", "19:09"}) {
    const DrawnText* found = w.log.find_text(t);
    ASSERT_NE(found, nullptr) << t;
    EXPECT_EQ(found->family, Family::Mono);
    times.push_back(found);
  }
  // Left to right in schedule order, each under its name.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i]->rect.cx(), times[i - 1]->rect.cx());
  const DrawnText* isya = w.log.find_text("Isya");
  ASSERT_NE(isya, nullptr);
  // The name is centred over its time and ends above it. Half a point of tolerance allows for the
  // two texts having different widths.
  EXPECT_NEAR(isya->rect.cx(), times[4]->rect.cx(), 0.5f);
  EXPECT_LT(isya->rect.y1, times[4]->rect.y0);
  // The place comes from the service's answer; the stored city is still the default Jakarta.
  EXPECT_NE(w.log.find_text("Terdeteksi otomatis: Kota Bandung, Indonesia"), nullptr);
}

TEST(PrayerPage, ChipsAreSelectedOnlyInManualModeByTheExactCityText) {
  struct Case {
    bool auto_location;
    const char* city;
    bool jakarta_selected;
  };
  // Automatic mode wins over a matching city, and in manual mode a different case or a leading
  // blank is enough to break the match.
  for (const Case& c : {Case{true, "Jakarta", false}, Case{false, "Jakarta", true}, Case{false, "jakarta", false},
                        Case{false, " Jakarta", false}}) {
    app::AppConfig config;
    config.prayer_auto_location = c.auto_location;
    config.prayer_city = c.city;
    EXPECT_EQ(city_chip_selected(config, "Jakarta"), c.jakarta_selected) << c.city << " " << c.auto_location;
  }

  // The last argument edits the configuration the window starts with. That edit is not counted in
  // saved, which other tests here rely on.
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) {
    c.prayer_auto_location = false;
    c.prayer_city = "jakarta";
  });
  show(w, FeaturePage::PrayerSchedule);
  // No chip is light, and every chip label is dimmed.
  for (const char* city : QUICK_PICK_CITIES) {
    const DrawnText* t = w.log.find_text(city);
    ASSERT_NE(t, nullptr) << city;
    EXPECT_EQ(t->color, DIMMED_TEXT) << city;
  }
  // A chip sets city and country together and leaves manual mode on.
  w.click("Medan");
  app::AppConfig after = w.config();
  EXPECT_FALSE(after.prayer_auto_location);
  EXPECT_EQ(after.prayer_city, "Medan");
  EXPECT_EQ(after.prayer_country, "Indonesia");
  w.frame();
  EXPECT_EQ(w.log.find_text("Medan")->color, DARK_TEXT);
  // The next frame asked the service for the new place.
  ASSERT_FALSE(w.h.prayer->calls.empty());
  // Looks at the latest request, since frames drawn before the click asked for the old place.
  EXPECT_EQ(w.h.prayer->calls.back().city, "Medan");
}

TEST(PrayerPage, AChipClickTurnsAutomaticLocationOff) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::PrayerSchedule);
  // Automatic by default, with "Jakarta" as the stored city: no chip is selected.
  EXPECT_EQ(w.log.find_text("Jakarta")->color, DIMMED_TEXT);
  // The city text is already Jakarta, so the visible effect is the change of mode, which must
  // still be saved, and only once.
  w.click("Jakarta");
  EXPECT_FALSE(w.config().prayer_auto_location);
  EXPECT_EQ(w.h.saved.size(), 1u);
}

TEST(PrayerPage, TypingInAManualFieldTurnsAutomaticLocationOff) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::PrayerSchedule);
  // The click gives the field focus with the caret behind the stored text, so the typed x yields
  // Jakartax.
  w.click("prayer_city");
  // ImGui queues the character and hands it out at the next frame, so the frame below is what
  // delivers it.
  ImGui::GetIO().AddInputCharacter('x');
  w.frame();
  const app::AppConfig c = w.config();
  EXPECT_EQ(c.prayer_city, "Jakartax");
  EXPECT_FALSE(c.prayer_auto_location);
  // Shown in the field as typed.
  EXPECT_NE(w.log.find_text("Jakartax"), nullptr);
}

TEST(PrayerPage, AMethodOutsideTheTableSelectsNoSegmentAndAnySegmentSelectsItsNumber) {
  // The result is a position in the row of segments, not a method number: method 20 is the first
  // segment, and 5 has none.
  EXPECT_EQ(method_segment(20), 0u);
  EXPECT_EQ(method_segment(2), 3u);
  EXPECT_EQ(method_segment(5), std::nullopt);

  // A stored method without a segment must survive being shown: no segment lights up and nothing
  // is replaced until one is clicked.
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) { c.prayer_method = 5; });
  show(w, FeaturePage::PrayerSchedule);
  for (const auto& m : PRAYER_METHODS) EXPECT_EQ(w.log.find_text(m.label)->color, DIMMED_TEXT) << m.label;
  w.click("MWL");
  EXPECT_EQ(w.config().prayer_method, 3u);
  // The selected one changes nothing.
  w.click("MWL");
  // Still one save after two clicks on MWL, the second of which found it selected.
  EXPECT_EQ(w.h.saved.size(), 1u);
  w.click("Kemenag RI");
  EXPECT_EQ(w.config().prayer_method, 20u);
}

TEST(PrayerPage, TheTestButtonRaisesOneRequestEvenWithThePopupsOff) {
  // The flag belongs to the whole process, so it is cleared first in case an earlier test left it
  // raised.
  app::PRAYER_HUD_TEST_REQUESTED.store(false);
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) { c.hud_prayer = false; });
  show(w, FeaturePage::PrayerSchedule);
  // Opening the page alone must not raise the request.
  EXPECT_FALSE(app::PRAYER_HUD_TEST_REQUESTED.load());
  w.click("Uji notifikasi");
  w.click("Uji notifikasi");
  // Two clicks before the overlay's tick are one request; the tick takes it.
  EXPECT_TRUE(app::PRAYER_HUD_TEST_REQUESTED.exchange(false));
  EXPECT_FALSE(app::PRAYER_HUD_TEST_REQUESTED.load());
  // The test request is not a setting, so the configuration is left unsaved.
  EXPECT_TRUE(w.h.saved.empty());
}

// --- Cubby ---

// The text drawn that starts with `prefix`.
const DrawnText* text_starting(const DrawLog& log, std::string_view prefix) {
  // Returns the first match in drawing order, or null. It serves texts whose end is not known
  // beforehand, such as a folder line that gets cut.
  for (const auto& t : log.texts) {
    if (t.text.starts_with(prefix)) return &t;
  }
  return nullptr;
}

TEST(CubbyTile, ShowsTheReceiverAtAGlanceAndAnEmptyAliasAsNothing) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) {
    c.localsend_alias = "";
    c.localsend_max_mb = 100;
  });
  show(w, FeaturePage::Grid);
  EXPECT_NE(w.log.find_text("Alias:  · Port 53318 · Maks 100 MB per kiriman"), nullptr);
  // With no folder stored, the tile falls back to the documents folder plus Cubby.
  EXPECT_NE(w.log.find_text("Folder: /home/tester/Dokumen/Cubby"), nullptr);
  const DrawnText* badge = w.log.find_text("Nonaktif");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->color, GREY_TEXT);

  // The switch turns it on; the badge follows from the next frame on.
  w.click("localsend_enabled");
  EXPECT_TRUE(w.config().localsend_enabled);
  w.frame();
  badge = w.log.find_text("Siaga");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->color, CUBBY_ACCENT);
  // The halo is told from other circles by its diameter of 112 and the accent colour at alpha 14.
  const bool halo = std::any_of(w.log.shapes.begin(), w.log.shapes.end(), [](const DrawnShape& s) {
    return s.kind == DrawnShape::Kind::Circle && s.rect.width() == 112.0f && s.color == with_alpha(CUBBY_ACCENT, 14);
  });
  EXPECT_TRUE(halo);

  w.click("Konfigurasi ›");
  EXPECT_EQ(w.app.feature_page, FeaturePage::Cubby);
}

TEST(CubbyTile, ALongFolderIsCutWithAnEllipsisBeforeTheButton) {
  // The path is 133 characters long, too wide for the tile, and its last 120 offer no place to
  // break.
  const std::string folder = "/srv/berbagi/" + std::string(120, 'a');
  HeadlessWindow w(800, TALL, {}, [&](app::AppConfig& c) { c.localsend_save_dir = folder; });
  show(w, FeaturePage::Grid);
  const DrawnText* line = text_starting(w.log, "Folder: ");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text.ends_with("…")) << line->text;
  // The cut line must end left of the button, so the two do not overlap.
  EXPECT_LT(line->rect.x1, w.log.find_item("Konfigurasi ›")->rect.x0);
}

TEST(CubbyPage, TheFolderDialogsAnswerIsStoredAsGivenAndShownTrimmed) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::Cubby);
  EXPECT_NE(w.log.find_text("/home/tester/Dokumen/Cubby"), nullptr);
  // While the setting is empty there is nothing to reset, so the button is absent.
  EXPECT_EQ(w.log.find_item("Default"), nullptr);

  // Blanks at both ends tell the stored value from the shown one: the setting keeps them, the page
  // trims them.
  w.h.picker->answer = "  /media/data/Masuk \t";
  w.click("Pilih Folder...");
  ASSERT_EQ(w.h.picker->titles.size(), 1u);
  EXPECT_EQ(w.h.picker->titles[0], "Pilih Folder Penyimpanan Cubby");
  EXPECT_EQ(w.config().localsend_save_dir, "  /media/data/Masuk \t");
  w.frame();
  const DrawnText* shown = w.log.find_text("/media/data/Masuk");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->color, ACCENT);
  EXPECT_NE(w.log.find_item("Default"), nullptr);

  // A blank answer and a cancelled dialog change nothing.
  for (std::optional<std::string> answer : {std::optional<std::string>(" \n"), std::optional<std::string>()}) {
    w.h.picker->answer = answer;
    w.click("Pilih Folder...");
    EXPECT_EQ(w.config().localsend_save_dir, "  /media/data/Masuk \t");
  }
  // The single save is the one from the first answer.
  EXPECT_EQ(w.h.saved.size(), 1u);

  // "Default" empties the setting, and is gone from the next frame on.
  w.click("Default");
  EXPECT_EQ(w.config().localsend_save_dir, "");
  w.frame();
  EXPECT_EQ(w.log.find_item("Default"), nullptr);
  EXPECT_NE(w.log.find_text("/home/tester/Dokumen/Cubby"), nullptr);
}

TEST(CubbyPage, ABlankFolderIsTheDefaultAndHasNoDefaultButton) {
  // A setting of nothing but blanks counts as empty, for the folder shown and for the missing
  // button alike.
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) { c.localsend_save_dir = " \t "; });
  show(w, FeaturePage::Cubby);
  EXPECT_NE(w.log.find_text("/home/tester/Dokumen/Cubby"), nullptr);
  EXPECT_EQ(w.log.find_item("Default"), nullptr);
  // Without a documents folder the temporary folder takes its place.
  w.h.folders->docs.reset();
  w.frame();
  EXPECT_NE(w.log.find_text("/tmp/Cubby"), nullptr);
}

TEST(CubbyPage, OpenFolderCreatesTheFolderFirstAndHandsOverItsAbsolutePath) {
  test::TempDir dir;
  HeadlessWindow w(800, TALL);
  // The button creates folders on disk, so the documents folder is moved into the temporary
  // directory before the page is shown.
  w.h.folders->docs = dir.path() / "Dokumen";
  show(w, FeaturePage::Cubby);
  w.click("Buka Folder");
  const auto want = dir.path() / "Dokumen" / "Cubby";
  // The parent Dokumen did not exist either, so the click has to create both levels.
  EXPECT_TRUE(std::filesystem::is_directory(want));
  ASSERT_EQ(w.h.shell->folders.size(), 1u);
  EXPECT_EQ(w.h.shell->folders[0], want);
  EXPECT_TRUE(w.h.saved.empty());
}

// "Buka Folder" makes the receive folder as the shelf does: each new folder owner-only, whatever the
// umask lets through, and a folder that is there keeps its mode.
TEST(OpenReceiveFolder, MakesNewFoldersOwnerOnlyAndLeavesAnExistingOneAlone) {
  // The mask drops the file type bits and leaves the permissions. A path that cannot be read gives
  // 0, which matches none of the expected modes.
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // Under this umask a folder made with mode 0777 would end up 0755, so finding 0700 shows that
  // the mode was chosen on purpose. The umask applies to the whole process, so the old one is kept
  // to be put back.
  const mode_t umask_before = ::umask(022);
  test::TempDir dir;
  platform::FakeShell shell;
  const auto docs = dir.path() / "Dokumen";
  ASSERT_TRUE(open_receive_folder(docs / "Cubby", &shell).has_value());
  // The parent is created on the way and must be as private as the folder itself.
  EXPECT_EQ(mode_of(docs), 0700u);
  EXPECT_EQ(mode_of(docs / "Cubby"), 0700u);

  const auto shared = dir.path() / "Bersama";
  // The mode is set separately below, because the one given at creation passes through the umask.
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 0755);
  ASSERT_TRUE(open_receive_folder(shared, &shell).has_value());
  EXPECT_EQ(mode_of(shared), 0755u);
  ::umask(umask_before);
}

TEST(OpenReceiveFolder, OpensOnlyAFolderAndAlwaysAnAbsoluteOne) {
  test::TempDir dir;
  platform::FakeShell shell;
  // A relative setting is taken from the working folder, as the receiver takes it.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The name begins with a dash, which a command-line opener could take for options. Made
  // absolute, the path begins with a slash instead.
  const auto opened = open_receive_folder("-rf masuk", &shell);
  // The working folder belongs to the whole process, so it is put back before the checks, where a
  // failed ASSERT would leave the test.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, dir.path() / "-rf masuk");
  EXPECT_TRUE(opened->is_absolute());
  // A setting that names a file is not handed to the desktop, which would open the file itself.
  const auto file = dir.path() / "notes.sh";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // offered as a folder.
  std::ofstream(file) << "echo hi\n";
  EXPECT_EQ(open_receive_folder(file, &shell), std::nullopt);
  // Still just the folder opened first; the refused file never reached the shell.
  ASSERT_EQ(shell.folders.size(), 1u);
  // A folder that cannot be created is not opened either.
  EXPECT_EQ(open_receive_folder(file / "sub", &shell), std::nullopt);
  EXPECT_EQ(shell.folders.size(), 1u);
}

TEST(CubbyPage, TheSizeLimitKeepsAStoredValueUntilTheSliderMovesAndThenSnapsTo25) {
  // The stored 2048 lies above the slider's top of 1024, so a slider that clamped while drawing
  // would change it.
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) { c.localsend_max_mb = 2048; });
  show(w, FeaturePage::Cubby);
  // A second frame without input, to show that drawing alone neither alters the value nor saves
  // it.
  w.frame();
  EXPECT_TRUE(w.h.saved.empty());
  EXPECT_EQ(w.config().localsend_max_mb, 2048u);
  const DrawnItem* track = w.log.find_item("Batas ukuran maksimal per kiriman");
  ASSERT_NE(track, nullptr);
  w.click_at(track->rect.x0 + track->rect.width() * 0.41f, track->rect.cy());
  // 25 + 0.41 × 999 = 434.6, snapped to 425.
  EXPECT_EQ(w.config().localsend_max_mb, 425u);
  w.click_at(track->rect.x1 + 40.0f, track->rect.cy());
  EXPECT_EQ(w.config().localsend_max_mb, 425u);  // a click beside the track is no click on it
  // Half a point inside the right end. The nearest multiple of 25 there would be 1025, beyond the
  // range, yet the stored value is the upper limit, 1024.
  w.click_at(track->rect.x1 - 0.5f, track->rect.cy());
  EXPECT_EQ(w.config().localsend_max_mb, 1024u);
  EXPECT_NE(w.log.find_text("Port standby: 53318 (LocalSend Desktop tetap aman di port 53317)"), nullptr);
}

TEST(CubbyPage, AClearedAliasIsSavedEmptyAndShowsThePlaceholder) {
  HeadlessWindow w(800, TALL);
  show(w, FeaturePage::Cubby);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui looks Backspace up through this map, so slot 8 of KeysDown is given that role here.
  io.KeyMap[ImGuiKey_Backspace] = 8;
  w.click("localsend_alias");
  // Five presses empty the default alias. The key goes up for a frame after each one, because
  // holding it down would not count as five presses.
  for (int i = 0; i < 5; ++i) {
    io.KeysDown[8] = true;
    w.frame();
    io.KeysDown[8] = false;
    w.frame();
  }
  // Every keystroke is saved; the last one leaves the alias empty, as the user left it.
  ASSERT_FALSE(w.h.saved.empty());
  EXPECT_EQ(w.h.saved.back().localsend_alias, "");
  EXPECT_EQ(w.config().localsend_alias, "");
  // Once the field lets go, the placeholder shows in grey where the text was.
  w.click_at(1.0f, TALL - 2.0f);
  w.frame();
  const DrawnItem* field = w.log.find_item("localsend_alias");
  ASSERT_NE(field, nullptr);
  const DrawnText* hint = nullptr;
  // Matches the colour as well as the text, since the word alone could be found elsewhere on the
  // page.
  for (const auto& t : w.log.texts) {
    if (t.text == "Cubby" && t.color == GREY_TEXT) hint = &t;
  }
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->rect.x0, field->rect.x0);
  // The tile's line shows nothing between "Alias: " and its separator.
  w.app.feature_page = FeaturePage::Grid;
  w.frame();
  EXPECT_NE(w.log.find_text("Alias:  · Port 53318 · Maks 250 MB per kiriman"), nullptr);

  w.app.feature_page = FeaturePage::Cubby;
  w.frame();
  w.click("localsend_alias");
  // The six letters are queued together and arrive in the one frame below, replacing the
  // placeholder with real text.
  for (char ch : std::string("Laptop")) io.AddInputCharacter(static_cast<unsigned>(ch));
  w.frame();
  EXPECT_EQ(w.config().localsend_alias, "Laptop");
}

}  // namespace
}  // namespace qn::settings
