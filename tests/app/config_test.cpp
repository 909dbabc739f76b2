#include "app/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qn::app {
namespace {

using K = PageKind;

TEST(AppConfig, DefaultsAreTheDocumentedValues) {
  const AppConfig c = AppConfig::defaults();
  EXPECT_FALSE(c.launch_on_startup);
  EXPECT_EQ(c.mode, NotchMode::Classic);
  EXPECT_EQ(c.width, 132.0f);
  EXPECT_EQ(c.border_opacity, 0.18f);
  EXPECT_EQ(c.hover_delay_ms, 240u);
  EXPECT_EQ(c.pages, default_pages());
  EXPECT_EQ(c.lyrics_offset_secs, 0.45f);
  // The receiver accepts files from any LAN host without asking, so it starts switched off.
  EXPECT_FALSE(c.localsend_enabled);
  EXPECT_FALSE(c.orvex_ai_web_search);
  EXPECT_EQ(c.localsend_port, 53318);
  EXPECT_EQ(c.parley_style, "galak_asik");
  // Normalising the defaults changes nothing.
  AppConfig n = c;
  normalize_config(n);
  EXPECT_EQ(n, c);
}

TEST(AppConfig, CopiesAreIndependent) {
  AppConfig a;
  AppConfig b = a;
  b.pages[0].enabled = false;
  b.prayer_city = "Bandung";
  EXPECT_TRUE(a.pages[0].enabled);
  EXPECT_EQ(a.prayer_city, "Jakarta");
}

TEST(NormalizeConfig, FloatClampsTreatInfinityAndNanLikeMaxThenMin) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  AppConfig c;
  c.width = 300;
  c.height = 10;
  c.font_size = inf;
  c.radius_bottom = -inf;
  c.flare = std::nanf("");
  c.border_width = 0.75f;
  c.border_opacity = 0.9f;
  c.lyrics_offset_secs = -7;
  normalize_config(c);
  EXPECT_EQ(c.width, 240.0f);
  EXPECT_EQ(c.height, 22.0f);
  EXPECT_EQ(c.font_size, 20.0f);
  EXPECT_EQ(c.radius_bottom, 6.0f);
  EXPECT_EQ(c.flare, 4.0f);  // NaN loses to the lower bound in the max step
  EXPECT_EQ(c.border_width, 0.75f);
  EXPECT_EQ(c.border_opacity, 0.5f);
  EXPECT_EQ(c.lyrics_offset_secs, -3.0f);
}

TEST(NormalizeConfig, PagesGetEveryMissingKindAppendedInNumberOrder) {
  AppConfig c;
  c.pages = {{K::Timer, false}, {K::Media, true}, {K::Media, true}};
  normalize_config(c);
  const std::vector<PageEntry> want = {{K::Timer, false},        {K::Media, true},  {K::Media, true},
                                       {K::ClockCalendar, true}, {K::Prayer, true}, {K::Shelf, true},
                                       {K::OrvexAi, true}};
  EXPECT_EQ(c.pages, want);
  EXPECT_EQ(enabled_page_ids(c.pages),
            (std::vector<K>{K::Media, K::Media, K::ClockCalendar, K::Prayer, K::Shelf, K::OrvexAi}));

  c.pages.clear();
  normalize_config(c);
  EXPECT_EQ(c.pages, default_pages());
}

// A hostile file with a huge page list must not make every later save and frame key walk it; the
// cut comes before the missing kinds are added, so every kind is still there.
TEST(NormalizeConfig, LongPageListsAreCutBeforeTheMissingKindsAreAdded) {
  AppConfig c;
  c.pages.assign(1000, {K::Timer, false});
  c.pages[MAX_PAGE_ENTRIES - 1] = {K::Media, true};
  c.pages[MAX_PAGE_ENTRIES] = {K::Prayer, true};  // past the cut
  normalize_config(c);
  ASSERT_EQ(c.pages.size(), MAX_PAGE_ENTRIES + 4);
  EXPECT_EQ(MAX_PAGE_ENTRIES, 64u);
  EXPECT_EQ(c.pages[MAX_PAGE_ENTRIES - 1], (PageEntry{K::Media, true}));
  const std::vector<PageEntry> appended(c.pages.begin() + MAX_PAGE_ENTRIES, c.pages.end());
  EXPECT_EQ(appended, (std::vector<PageEntry>{
                          {K::ClockCalendar, true}, {K::Prayer, true}, {K::Shelf, true}, {K::OrvexAi, true}}));

  // A list of exactly the limit is kept whole.
  c.pages.assign(MAX_PAGE_ENTRIES, {K::Shelf, true});
  normalize_config(c);
  EXPECT_EQ(c.pages.size(), MAX_PAGE_ENTRIES + 5);
}

TEST(EnabledPageIds, NeverEmpty) {
  EXPECT_EQ(enabled_page_ids({}), std::vector<K>{K::ClockCalendar});
  EXPECT_EQ(enabled_page_ids({{K::Shelf, false}, {K::Timer, false}}), std::vector<K>{K::ClockCalendar});
}

// Each frame writes its pages over the last frame's: nothing of a longer list stays behind.
TEST(EnabledPageIds, WrittenInPlaceTheyAreTheListsOwn) {
  std::vector<K> ids;
  const std::vector<std::vector<PageEntry>> lists = {
      {{K::Media, true}, {K::Shelf, true}, {K::Timer, true}, {K::OrvexAi, true}},
      {{K::Media, false}, {K::Prayer, true}},
      {{K::Shelf, false}},
      {},
  };
  for (const auto& pages : lists) {
    enabled_page_ids(pages, ids);
    EXPECT_EQ(ids, enabled_page_ids(pages));
  }
}

TEST(VariantNames, AreExactAndCaseSensitive) {
  EXPECT_EQ(page_kind_from_str("OrvexAi"), K::OrvexAi);
  EXPECT_EQ(page_kind_from_str("ClockCalendar"), K::ClockCalendar);
  EXPECT_EQ(page_kind_from_str("media"), std::nullopt);
  EXPECT_EQ(page_kind_from_str("Media "), std::nullopt);
  EXPECT_EQ(notch_mode_from_str("Floating"), NotchMode::Floating);
  EXPECT_EQ(notch_mode_from_str("floating"), std::nullopt);
}

}  // namespace
}  // namespace qn::app
