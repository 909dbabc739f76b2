/*
 * Checks the two functions that let an edited settings copy be merged into a shared record: one
 * tells whether two records differ, the other carries over what changed between a starting copy
 * and its edited twin. A compile-time probe pins the number of fields, and a hand-written table
 * supplies one edit per field for the first test to push through both functions. The remaining
 * tests cover an untouched copy, NaN values and the page list. Throughout, the pattern is a
 * starting copy, a working copy made from it, and a current record that receives the result.
 */
#include "settings/config_diff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace qn::settings {
namespace {

using app::AppConfig;
using app::PageKind;

// The record must still have the 43 fields of its file table, which the write-back walks; a new
// field needs a row in the table below.
struct AnyField {
  // Converts to whatever type a field has, so one placeholder fits them all. It needs no
  // definition because it is used only inside a requires expression, which is never evaluated.
  template <class T>
  operator T() const;
};
// Tells whether T accepts as many braced initialisers as there are indices. An aggregate may be
// given fewer initialisers than it has fields but not more, so a yes for N means at least N
// fields.
template <class T, size_t... I>
constexpr bool brace_initialisable(std::index_sequence<I...>) {
  // The comma operator discards the index, so indices 0, 1, 2 expand to three AnyField values. Too
  // many initialisers make the expression false instead of stopping the build, because T is a
  // template parameter.
  return requires { T{((void)I, AnyField{})...}; };
}
// Both bounds are needed: accepting 43 rules out a removed field, rejecting 44 rules out an added
// one.
static_assert(brace_initialisable<AppConfig>(std::make_index_sequence<43>{}));
static_assert(!brace_initialisable<AppConfig>(std::make_index_sequence<44>{}));

// The edit must leave its field different from the value in a default record, or the first test
// finds no difference to write back.
struct FieldEdit {
  const char* name;
  std::function<void(AppConfig&)> edit;
};

// Flipped and stepped rows work from the default they find. Rows that assign a constant, such as
// port 53320 or method 3, need a default that is something else, and the pages row needs at least
// three default entries.
const std::vector<FieldEdit>& every_field() {
  static const std::vector<FieldEdit> edits = {
      {"launch_on_startup", [](AppConfig& c) { c.launch_on_startup = !c.launch_on_startup; }},
      {"minimal_notch", [](AppConfig& c) { c.minimal_notch = !c.minimal_notch; }},
      {"mode", [](AppConfig& c) { c.mode = app::NotchMode::Floating; }},
      {"width", [](AppConfig& c) { c.width += 1; }},
      {"height", [](AppConfig& c) { c.height += 1; }},
      {"font_size", [](AppConfig& c) { c.font_size += 0.5f; }},
      {"radius_bottom", [](AppConfig& c) { c.radius_bottom += 1; }},
      {"flare", [](AppConfig& c) { c.flare += 1; }},
      {"thin_border", [](AppConfig& c) { c.thin_border = !c.thin_border; }},
      {"border_width", [](AppConfig& c) { c.border_width += 0.5f; }},
      {"border_opacity", [](AppConfig& c) { c.border_opacity += 0.01f; }},
      {"clock_24h", [](AppConfig& c) { c.clock_24h = !c.clock_24h; }},
      {"show_clock", [](AppConfig& c) { c.show_clock = !c.show_clock; }},
      {"show_date", [](AppConfig& c) { c.show_date = !c.show_date; }},
      {"show_laptop_battery", [](AppConfig& c) { c.show_laptop_battery = !c.show_laptop_battery; }},
      {"show_bluetooth_battery", [](AppConfig& c) { c.show_bluetooth_battery = !c.show_bluetooth_battery; }},
      {"hover_expand", [](AppConfig& c) { c.hover_expand = !c.hover_expand; }},
      {"hover_delay_ms", [](AppConfig& c) { c.hover_delay_ms += 20; }},
      {"hide_in_games", [](AppConfig& c) { c.hide_in_games = !c.hide_in_games; }},
      {"browser_peek", [](AppConfig& c) { c.browser_peek = !c.browser_peek; }},
      {"pages", [](AppConfig& c) { c.pages[2].enabled = !c.pages[2].enabled; }},
      {"hud_volume", [](AppConfig& c) { c.hud_volume = !c.hud_volume; }},
      {"hud_capslock", [](AppConfig& c) { c.hud_capslock = !c.hud_capslock; }},
      {"hud_battery", [](AppConfig& c) { c.hud_battery = !c.hud_battery; }},
      {"hud_bluetooth", [](AppConfig& c) { c.hud_bluetooth = !c.hud_bluetooth; }},
      {"hud_usb_device", [](AppConfig& c) { c.hud_usb_device = !c.hud_usb_device; }},
      {"hud_prayer", [](AppConfig& c) { c.hud_prayer = !c.hud_prayer; }},
      {"prayer_auto_location", [](AppConfig& c) { c.prayer_auto_location = !c.prayer_auto_location; }},
      {"prayer_city", [](AppConfig& c) { c.prayer_city = "Bandung"; }},
      {"prayer_country", [](AppConfig& c) { c.prayer_country = "Malaysia"; }},
      {"prayer_method", [](AppConfig& c) { c.prayer_method = 3; }},
      {"lyrics_offset_secs", [](AppConfig& c) { c.lyrics_offset_secs = -1.25f; }},
      {"lyrics_word_highlight", [](AppConfig& c) { c.lyrics_word_highlight = !c.lyrics_word_highlight; }},
      {"lyrics_smart_sync", [](AppConfig& c) { c.lyrics_smart_sync = !c.lyrics_smart_sync; }},
      {"localsend_enabled", [](AppConfig& c) { c.localsend_enabled = !c.localsend_enabled; }},
      {"localsend_alias", [](AppConfig& c) { c.localsend_alias = "Laci"; }},
      {"localsend_port", [](AppConfig& c) { c.localsend_port = 53320; }},
      {"localsend_max_mb", [](AppConfig& c) { c.localsend_max_mb = 500; }},
      {"localsend_save_dir", [](AppConfig& c) { c.localsend_save_dir = "/tmp/in"; }},
      {"sumopod_api_key", [](AppConfig& c) { c.sumopod_api_key = "k"; }},
      {"orvex_ai_web_search", [](AppConfig& c) { c.orvex_ai_web_search = !c.orvex_ai_web_search; }},
      {"parley_public_apis", [](AppConfig& c) { c.parley_public_apis = !c.parley_public_apis; }},
      {"parley_style", [](AppConfig& c) { c.parley_style = "santai"; }},
  };
  return edits;
}

TEST(ConfigWriteBack, EveryFieldIsSeenAndWrittenBackAlone) {
  // Ties the hand-written table to the count in the static assertions; a forgotten row would
  // otherwise just go untested.
  ASSERT_EQ(every_field().size(), 43u);
  for (const auto& field : every_field()) {
    SCOPED_TRACE(field.name);
    const AppConfig before;
    AppConfig working = before;
    field.edit(working);
    EXPECT_TRUE(config_differs(before, working));

    // The shared record moved on meanwhile (another writer flipped the clock format, or the same
    // field): only this field is taken from the working copy, the rest of the record stays.
    AppConfig current = before;
    // In the clock_24h row the other writer and the working copy flip the same default, so both
    // hold the same value and the result is the same whichever one wins.
    current.clock_24h = !current.clock_24h;
    const bool current_24h = current.clock_24h;
    ASSERT_TRUE(apply_changed_fields(before, working, current));
    // For the width row this is the default record with width one larger and the clock format
    // flipped: the edit from one writer, the flip from the other.
    AppConfig expected = working;
    if (std::string(field.name) != "clock_24h") expected.clock_24h = current_24h;
    // Compares whole records, so a write to an unrelated field fails here too.
    EXPECT_FALSE(config_differs(current, expected));
  }
}

TEST(ConfigWriteBack, UnchangedCopiesWriteNothing) {
  AppConfig before;
  // Both copies say Surabaya while current has the default Jakarta. The write-back must compare
  // working with before, not with current, or it would copy a city nobody edited.
  before.prayer_city = "Surabaya";
  const AppConfig working = before;
  AppConfig current;
  current.width = 200;
  EXPECT_FALSE(config_differs(before, working));
  EXPECT_FALSE(apply_changed_fields(before, working, current));
  EXPECT_EQ(current.width, 200.0f);
  EXPECT_EQ(current.prayer_city, "Jakarta");
}

TEST(ConfigWriteBack, NanEqualsNanSoAnUntouchedNanIsNoEdit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AppConfig a;
  a.width = nan;
  // The copy carries the NaN along. Under plain == it would differ from itself, and an untouched
  // field would count as edited.
  AppConfig b = a;
  EXPECT_FALSE(config_differs(a, b));
  b.width = 132.0f;
  EXPECT_TRUE(config_differs(a, b));
  EXPECT_TRUE(config_differs(b, a));
  // Starts out with the NaN, so finding 132 afterwards shows that the number replaced it.
  AppConfig current = a;
  ASSERT_TRUE(apply_changed_fields(a, b, current));
  EXPECT_EQ(current.width, 132.0f);
}

TEST(ConfigWriteBack, PageListsCompareByLengthOrderAndFlag) {
  const AppConfig base;
  struct Case {
    const char* name;
    std::function<void(AppConfig&)> edit;
  };
  // Swapping is visible only because the first two default entries differ, and the flag case needs
  // entry 5 to be enabled by default.
  const Case cases[] = {
      {"entry appended", [](AppConfig& c) { c.pages.push_back({PageKind::Media, true}); }},
      {"entry removed", [](AppConfig& c) { c.pages.pop_back(); }},
      {"two entries swapped", [](AppConfig& c) { std::swap(c.pages[0], c.pages[1]); }},
      {"flag flipped", [](AppConfig& c) { c.pages[5].enabled = false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig working = base;
    c.edit(working);
    EXPECT_TRUE(config_differs(base, working));
    AppConfig current = base;
    // The list is one field and travels whole, so current must match working in length, order and
    // flags afterwards.
    apply_changed_fields(base, working, current);
    EXPECT_FALSE(config_differs(current, working));
  }
}

}  // namespace
}  // namespace qn::settings
