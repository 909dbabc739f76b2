// The General, Pages, Parley and Fitur entries in the headless window: a person's clicks and what
// they change in the shared configuration and the saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "headless.h"
#include "settings/pages/features.h"
#include "settings/pages/notch_pages.h"

namespace qn::settings {
namespace {

using app::PageEntry;
using app::PageKind;
using testing::HeadlessWindow;

// Tall enough that every page fits without scrolling.
constexpr float TALL = 1400;

// The areas drawn under `name`, top to bottom.
std::vector<LogRect> items_named(const DrawLog& log, std::string_view name) {
  // Holds copies of the rectangles, so they can still be clicked after later frames have cleared
  // the log.
  std::vector<LogRect> found;
  for (const auto& i : log.items) {
    if (i.name == name) found.push_back(i.rect);
  }
  // Sorted by top edge, so that an index into the result is the row's place on the page.
  std::sort(found.begin(), found.end(), [](const LogRect& a, const LogRect& b) { return a.y0 < b.y0; });
  return found;
}

// Texts of the page column only (the sidebar has a "Parley" too).
std::vector<const DrawnText*> texts_named(const DrawLog& log, std::string_view text) {
  auto found = log.find_texts(text);
  // The left edge decides: what starts inside the sidebar's width belongs to the sidebar.
  std::erase_if(found, [](const DrawnText* t) { return t->rect.x0 < SIDEBAR_WIDTH; });
  std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->rect.y0 < b->rect.y0; });
  return found;
}

// Press and release are made separately here, because the switch must act on the release and save
// exactly once.
TEST(GeneralPage, ASwitchClickIsSavedOnceInTheFrameOfTheClick) {
  HeadlessWindow w(800, TALL);
  w.frame();
  const DrawnItem* item = w.log.find_item("Mode minimal");
  ASSERT_NE(item, nullptr);
  w.press(item->rect.cx(), item->rect.cy());
  EXPECT_TRUE(w.h.saved.empty());  // the press alone changes nothing
  w.release();
  ASSERT_EQ(w.h.saved.size(), 1u);
  EXPECT_TRUE(w.h.saved[0].minimal_notch);
  EXPECT_TRUE(w.config().minimal_notch);
  // One more frame without input must not save the same change again.
  w.frame();
  EXPECT_EQ(w.h.saved.size(), 1u);
  // The startup switch writes the autostart entry in the same frame.
  w.click("Mulai bersama Windows");
  EXPECT_TRUE(w.h.autostart->enabled);
  // The startup switch is also part of the configuration, so its click adds a second save to the
  // autostart entry.
  EXPECT_EQ(w.h.saved.size(), 2u);
}

// The row depends on the working copy within a frame: the click that turns hover expansion off
// already hides the slider, and the click that turns it on already shows it. No extra frame is
// drawn between a click and its check.
TEST(GeneralPage, TheHoverDelaySliderShowsOnlyWhileHoverExpansionIsOn) {
  HeadlessWindow w(800, TALL);
  w.frame();
  EXPECT_NE(w.log.find_text("240 ms"), nullptr);
  w.click("Perbesar saat hover");
  // Gone in the frame of the click.
  EXPECT_EQ(w.log.find_text("Jeda hover (anti buka tidak sengaja)"), nullptr);
  EXPECT_EQ(w.log.find_item("Jeda hover (anti buka tidak sengaja)"), nullptr);
  EXPECT_FALSE(w.config().hover_expand);
  w.click("Perbesar saat hover");
  EXPECT_NE(w.log.find_text("Jeda hover (anti buka tidak sengaja)"), nullptr);
}

// Starts from a stored 800 to show that drawing the slider does not write a value back; only a
// click on the track does.
TEST(GeneralPage, TheHoverDelayMovesInStepsOfTwentyAndAStoredLongerDelayWaitsForTheSlider) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) { c.hover_delay_ms = 800; });
  w.frame();
  // The file allows up to 800; the slider shows it and leaves it alone until it is moved.
  EXPECT_NE(w.log.find_text("800 ms"), nullptr);
  w.frame();
  EXPECT_TRUE(w.h.saved.empty());
  const LogRect track = w.log.find_item("Jeda hover (anti buka tidak sengaja)")->rect;
  // The click at 41 % of the track has to land on a whole step: 240 is 12 steps of 20.
  w.click_at(track.x0 + track.width() * 0.41f, track.cy());
  ASSERT_EQ(w.h.saved.size(), 1u);
  EXPECT_EQ(w.h.saved[0].hover_delay_ms, 240u);
  // The left end of the track is a delay of 0, not a smallest step above it.
  w.click_at(track.x0, track.cy());
  EXPECT_EQ(w.config().hover_delay_ms, 0u);
}

// The hidden page sits between two shown ones, so swapping with the direct neighbour in the list
// would give a different result from swapping with the shown page above.
TEST(PagesPage, MovingAPageUpSwapsItWithTheShownPageAboveAndLeavesHiddenOnesInPlace) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) {
    c.pages = {{PageKind::ClockCalendar, true}, {PageKind::Media, false}, {PageKind::Prayer, true}};
  });
  w.open("Pages");
  // Only shown pages have arrows, so three entries give two. The second belongs to Prayer, at
  // index 2 of the list; its click swaps index 2 with index 0 and leaves Media at index 1.
  const auto ups = items_named(w.log, "↑");
  ASSERT_EQ(ups.size(), 2u);
  w.click_at(ups[1].cx(), ups[1].cy());
  ASSERT_EQ(w.h.saved.size(), 1u);
  const std::vector<PageEntry> moved{
      {PageKind::Prayer, true}, {PageKind::Media, false}, {PageKind::ClockCalendar, true}};
  EXPECT_EQ(w.h.saved[0].pages, moved);
  // The new order shows from the next frame on.
  w.frame();
  const auto names = texts_named(w.log, "Jadwal Shalat");
  ASSERT_FALSE(names.empty());
  EXPECT_LT(names[0]->rect.y0, texts_named(w.log, "Jam & Kalender")[0]->rect.y0);
}

TEST(PagesPage, TheFirstRowCannotMoveUpAndTheLastCannotMoveDown) {
  // With one page shown, row 0 is first and last at once and both its arrows are disabled. With
  // three, the middle row has both arrows enabled.
  for (size_t shown : {size_t{1}, size_t{3}}) {
    HeadlessWindow w(800, TALL, {}, [&](app::AppConfig& c) {
      for (size_t i = 0; i < c.pages.size(); ++i) c.pages[i].enabled = i < shown;
    });
    w.open("Pages");
    // Looked up as texts, not as areas, because the colour of the arrow is what tells a disabled
    // one.
    const auto ups = texts_named(w.log, "↑");
    const auto downs = texts_named(w.log, "↓");
    ASSERT_EQ(ups.size(), shown);
    ASSERT_EQ(downs.size(), shown);
    for (size_t i = 0; i < shown; ++i) {
      // Comparing two truth values checks both directions: the arrow is dimmed on the row at the
      // end and on no other row.
      EXPECT_EQ(ups[i]->color == CONTROL_PRESSED, i == 0) << shown << " shown, row " << i;
      EXPECT_EQ(downs[i]->color == CONTROL_PRESSED, i + 1 == shown) << shown << " shown, row " << i;
    }
    // A disabled arrow takes no click.
    w.click_at(ups[0]->rect.cx(), ups[0]->rect.cy());
    w.click_at(downs[shown - 1]->rect.cx(), downs[shown - 1]->rect.cy());
    EXPECT_TRUE(w.h.saved.empty());
  }
}

TEST(PagesPage, WithNoPageEnabledOnlyTheNoteIsShownAndEveryPageIsHidden) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) {
    for (auto& p : c.pages) p.enabled = false;
  });
  w.open("Pages");
  EXPECT_NE(w.log.find_text("Belum ada halaman aktif. Aktifkan salah satu di bawah."), nullptr);
  EXPECT_NE(w.log.find_text("Disembunyikan"), nullptr);
  EXPECT_EQ(w.log.find_text("↑"), nullptr);
  // Each kind must appear exactly once and dimmed. A second row would mean that it is still drawn
  // among the shown pages.
  for (PageKind k : {PageKind::ClockCalendar, PageKind::Media, PageKind::Prayer, PageKind::Shelf, PageKind::Timer,
                     PageKind::OrvexAi}) {
    const auto rows = texts_named(w.log, page_label(k).name);
    ASSERT_EQ(rows.size(), 1u) << page_label(k).name;
    EXPECT_EQ(rows[0]->color, DIMMED_TEXT);
  }
  // Switching one on there moves it up from the next frame on.
  w.click("Timer & Fokus");
  // Timer is the fifth entry of the default list, and switching it on leaves it at that index.
  EXPECT_TRUE(w.config().pages[4].enabled);
  w.frame();
  EXPECT_EQ(w.log.find_text("Belum ada halaman aktif. Aktifkan salah satu di bawah."), nullptr);
  EXPECT_EQ(texts_named(w.log, "1").size(), 1u);
}

TEST(PagesPage, WithEveryPageEnabledTheHiddenListIsNotDrawnAtAll) {
  HeadlessWindow w(800, TALL);
  w.open("Pages");
  EXPECT_EQ(w.log.find_text("Disembunyikan"), nullptr);
  EXPECT_EQ(texts_named(w.log, "6").size(), 1u);
  // The "Di dalam notch" card ends the page: nothing is drawn below its last row.
  const float last_row = texts_named(w.log, "Parley").back()->rect.y1;
  for (const auto& t : w.log.texts) {
    // The sidebar runs down beside the page and is left out; only texts that start to the right of
    // it are measured, with 20 pixels of allowance below the last row.
    if (t.rect.x0 > SIDEBAR_WIDTH) {
      EXPECT_LE(t.rect.y0, last_row + 20.0f) << t.text;
    }
  }
}

TEST(PagesPage, APageSwitchedOffIsListedAsHiddenInTheSameFrame) {
  HeadlessWindow w(800, TALL);
  w.open("Pages");
  w.click("Jam & Kalender");
  EXPECT_FALSE(w.config().pages[0].enabled);
  // Its row stays above for this frame and is already listed below.
  EXPECT_NE(w.log.find_text("Disembunyikan"), nullptr);
  // Sorted by height, so the first is the row still in the shown list, in its light colour, and
  // the second is the new dimmed row in the hidden list.
  const auto names = texts_named(w.log, "Jam & Kalender");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->color, LIGHT_TEXT);
  EXPECT_EQ(names[1]->color, DIMMED_TEXT);
  w.frame();
  EXPECT_EQ(texts_named(w.log, "Jam & Kalender").size(), 1u);
}

// Both Media rows carry the same label, so a row has to be tied to its entry's place in the list
// and not to its kind or name.
TEST(PagesPage, AKindListedTwiceHasTwoRowsThatEachEditTheirOwnEntry) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) {
    c.pages = {{PageKind::Media, true}, {PageKind::Timer, true}, {PageKind::Media, true}};
  });
  w.open("Pages");
  const auto switches = items_named(w.log, "Musik & Lirik");
  ASSERT_EQ(switches.size(), 2u);
  // The second Media switch belongs to index 2; the Media at index 0 must stay on.
  w.click_at(switches[1].cx(), switches[1].cy());
  EXPECT_EQ(w.config().pages, (std::vector<PageEntry>{
                                  {PageKind::Media, true}, {PageKind::Timer, true}, {PageKind::Media, false}}));
  w.frame();
  const auto downs = items_named(w.log, "↓");
  // Shown are now Media at index 0 and Timer at index 1. Moving the first row down swaps these
  // two, and the hidden Media at index 2 keeps its place.
  w.click_at(downs[0].cx(), downs[0].cy());
  EXPECT_EQ(w.config().pages, (std::vector<PageEntry>{
                                  {PageKind::Timer, true}, {PageKind::Media, true}, {PageKind::Media, false}}));
}

TEST(ParleyPage, TheWebSearchDefaultIsSwitchedAndSaved) {
  HeadlessWindow w(800, TALL);
  w.open("Parley");
  // One click must turn it on, so the setting has to be off in the default configuration.
  w.click("Aktifkan Pencarian Web secara default");
  ASSERT_EQ(w.h.saved.size(), 1u);
  EXPECT_TRUE(w.h.saved[0].orvex_ai_web_search);
}

TEST(FeatureStatus, TheFourStatusLinesFollowTheWorkingCopy) {
  struct Case {
    bool clock, date, laptop, bluetooth;
    const char* want;
  };
  // The clock alone has a wording of its own, while the date alone is counted as "1 Item". Once
  // something else is on, the clock counts too: clock and date give 2.
  for (const Case& c : {Case{false, false, false, false, "0 Item"}, Case{true, false, false, false, "Jam saja"},
                        Case{false, true, false, false, "1 Item"}, Case{true, true, false, false, "2 Item"},
                        Case{true, true, true, true, "4 Item"}}) {
    app::AppConfig config;
    config.show_clock = c.clock;
    config.show_date = c.date;
    config.show_laptop_battery = c.laptop;
    config.show_bluetooth_battery = c.bluetooth;
    EXPECT_EQ(feature_status(config).notch_content, c.want);
  }

  app::AppConfig config;
  EXPECT_EQ(feature_status(config).popups, "6/6 Aktif");
  // Three of the six popups off leaves "3/6 Aktif". With the other three off as well, the status
  // is a word of its own and not "0/6 Aktif".
  config.hud_volume = config.hud_capslock = config.hud_battery = false;
  EXPECT_EQ(feature_status(config).popups, "3/6 Aktif");
  config.hud_bluetooth = config.hud_usb_device = config.hud_prayer = false;
  EXPECT_EQ(feature_status(config).popups, "Mati");

  EXPECT_EQ(feature_status(config).prayer, "Otomatis");
  config.prayer_auto_location = false;
  // The city comes back just as it is stored, with its spaces around it.
  config.prayer_city = "  Bandung ";
  EXPECT_EQ(feature_status(config).prayer, "  Bandung ");

  EXPECT_EQ(feature_status(config).lyrics, "Smart Sync");
  // Smart sync takes precedence: while it is on, the word highlight does not change the status.
  // With it off, the highlight decides between "Highlight" and "Standar".
  config.lyrics_word_highlight = false;
  EXPECT_EQ(feature_status(config).lyrics, "Smart Sync");
  config.lyrics_smart_sync = false;
  EXPECT_EQ(feature_status(config).lyrics, "Standar");
  config.lyrics_word_highlight = true;
  EXPECT_EQ(feature_status(config).lyrics, "Highlight");
}

// The status pill of the tile whose status text is `status`.
const DrawnShape* status_pill(const DrawLog& log, const DrawnText& status) {
  // A pill is known by its height of 20, a centre within half a pixel of the text's, and the
  // text's colour at alpha 28. Height and centre alone could also fit the tile beside it. Null
  // when no shape matches.
  for (const auto& s : log.shapes) {
    if (s.kind == DrawnShape::Kind::Rect && s.rect.height() == 20.0f &&
        std::abs(s.rect.cy() - status.rect.cy()) < 0.5f && s.color == with_alpha(status.color, 28)) {
      return &s;
    }
  }
  return nullptr;
}

TEST(FeatureGrid, StatusPillsAreAtLeast44WideAndALongStatusIsNotShortened) {
  // The two cities reach both limits of the pill's width: nothing to show, and more text than
  // fits.
  for (const char* city : {"", "Kota Administrasi Jakarta Pusat Raya"}) {
    HeadlessWindow w(800, TALL, {}, [&](app::AppConfig& c) {
      c.prayer_auto_location = false;
      c.prayer_city = city;
    });
    w.open("Fitur");
    // An empty status draws an empty text; find the pill by the tile's colour instead.
    const DrawnText* title = w.log.find_text("Jadwal Shalat");
    ASSERT_NE(title, nullptr);
    const DrawnItem* tile = w.log.find_item("Jadwal Shalat");
    ASSERT_NE(tile, nullptr);
    const DrawnText* status = nullptr;
    // The colour is compared as well, because the empty city would match an empty text drawn
    // anywhere else.
    for (const auto& t : w.log.texts) {
      if (t.text == city && t.color == rgb(252, 211, 77)) status = &t;
    }
    ASSERT_NE(status, nullptr) << city;
    const DrawnShape* pill = status_pill(w.log, *status);
    ASSERT_NE(pill, nullptr) << city;
    EXPECT_FLOAT_EQ(pill->rect.x1, tile->rect.x1 - 14.0f);
    if (*city == '\0') {
      EXPECT_FLOAT_EQ(pill->rect.width(), 44.0f);
    } else {
      // The pill stops growing at 48 % of the tile. The text keeps its full width, runs past the
      // pill on both sides and stays centred on it.
      EXPECT_FLOAT_EQ(pill->rect.width(), 0.48f * tile->rect.width());
      EXPECT_GT(status->rect.width(), pill->rect.width());
      EXPECT_NEAR(status->rect.cx(), pill->rect.cx(), 0.01f);
    }
  }
}

TEST(FeatureGrid, ATileOpensItsSubPageFromTheNextFrameOn) {
  HeadlessWindow w(800, TALL);
  w.open("Fitur");
  const DrawnItem* tile = w.log.find_item("Lirik & Media");
  ASSERT_NE(tile, nullptr);
  const float tile_w = tile->rect.width();
  // Two equal columns: (548 + 30 - 12) / 2 = 283.
  EXPECT_FLOAT_EQ(tile_w, (548.0f + 30.0f - 12.0f) * 0.5f);
  EXPECT_FLOAT_EQ(tile->rect.height(), 114.0f);
  w.click("Lirik & Media");
  // The click only sets the page to open; the grid already being drawn in that frame is finished
  // first, as the two texts below it show.
  EXPECT_EQ(w.app.feature_page, FeaturePage::LyricsMedia);
  // The frame of the click still drew the whole grid.
  EXPECT_NE(w.log.find_text("Modul Fitur"), nullptr);
  EXPECT_NE(w.log.find_text("Transfer Nirkabel"), nullptr);
  w.frame();
  EXPECT_EQ(w.log.find_text("Modul Fitur"), nullptr);
  EXPECT_NE(w.log.find_item("‹  Fitur"), nullptr);
  EXPECT_NE(w.log.find_text("Lirik otomatis real-time dari LRCLIB, highlight kata & sinkronisasi audio."), nullptr);
  // Opening a sub-page is navigation and leaves the configuration unsaved.
  EXPECT_TRUE(w.h.saved.empty());
}

TEST(FeatureGrid, TheCubbyCardIsOutlinedInItsAccentWhileTheReceiverIsOn) {
  for (bool on : {false, true}) {
    HeadlessWindow w(800, TALL, {}, [&](app::AppConfig& c) { c.localsend_enabled = on; });
    w.open("Fitur");
    // The outline is drawn in both states, and only its colour tells them apart, so the test looks
    // for a colour and not for the presence of an outline.
    const uint32_t want = on ? with_alpha(CUBBY_ACCENT, 85) : premultiplied(18, 18, 20, 18);
    const DrawnText* heading = w.log.find_text("Transfer Nirkabel");
    ASSERT_NE(heading, nullptr);
    const bool outlined = std::any_of(w.log.shapes.begin(), w.log.shapes.end(), [&](const DrawnShape& s) {
      // Only outlines that begin below the heading count, which keeps the tiles above it from
      // matching.
      return s.kind == DrawnShape::Kind::RectOutline && s.color == want && s.rect.y0 > heading->rect.y1;
    });
    EXPECT_TRUE(outlined) << on;
  }
}

}  // namespace
}  // namespace qn::settings
