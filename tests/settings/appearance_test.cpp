// The Appearance entry in the headless window: presets, sliders, the border card and the live
// preview of the pill.
#include "settings/pages/appearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "headless.h"

namespace qn::settings {
namespace {

using testing::HeadlessWindow;

constexpr float TALL = 1400;

TEST(SizePreset, TheThreeMainSizesPickThePresetAndAnythingElseIsKustom) {
  struct Case {
    float width, height, font_size;
    size_t want;
  };
  // Each size may be off by 0.2 but not by 0.25: 132.2 × 29.8 with 13.7 is still index 1, while a
  // width of 132.25 alone gives 3. All three sizes must agree on one preset, so the last case,
  // with the first preset's width and height but the second's font size, gives 3 as well.
  for (const Case& c : {Case{110, 26, 12.5f, 0}, Case{132, 30, 13.5f, 1}, Case{160, 34, 14.5f, 2},
                        Case{132.2f, 29.8f, 13.7f, 1}, Case{132.25f, 30, 13.5f, 3}, Case{132, 31, 13.5f, 3},
                        Case{110, 26, 13.5f, 3}}) {
    app::AppConfig config;
    config.width = c.width;
    config.height = c.height;
    config.font_size = c.font_size;
    // The corner and the flare take no part.
    config.radius_bottom = 20;
    config.flare = 4;
    EXPECT_EQ(size_preset(config), c.want) << c.width << " " << c.height << " " << c.font_size;
  }
}

TEST(BorderWidthSegment, WidthsOutsideTheFirstTwoSelect1Point5) {
  struct Case {
    float width;
    size_t want;
  };
  // Near misses count: 0.85 is 0.1 above 0.75 and 1.14 is 0.14 above 1.0. The last segment is the
  // fallback, so 0.5 lands there although it is nearer to 0.75. NaN does too, because a comparison
  // of distance with it is false.
  for (const Case& c : {Case{0.75f, 0}, Case{0.85f, 0}, Case{1.0f, 1}, Case{1.14f, 1}, Case{1.5f, 2}, Case{0.5f, 2},
                        Case{2.0f, 2}, Case{NAN, 2}}) {
    EXPECT_EQ(border_width_segment(c.width), c.want) << c.width;
  }
}

// Opens the page in its constructor, so a test starts with a drawn frame and setup is the one
// chance to shape the configuration before it. A test that must change the harness's clock or
// power readings first uses HeadlessWindow directly and calls open itself. The pointers from
// pill() and stage() lead into the draw log: fetch them again after another frame.
struct AppearanceWindow {
  HeadlessWindow w;
  explicit AppearanceWindow(const std::function<void(app::AppConfig&)>& setup = {}, float width = 800)
      : w(width, TALL, {}, setup) {
    w.open("Appearance");
  }
  // The segment of a segmented control by label; the selected one is filled light.
  bool selected(std::string_view segment) {
    // Judged by the label alone: dark text stands for the light fill behind it, which is not
    // looked at.
    const DrawnText* t = w.log.find_text(segment);
    return t != nullptr && t->color == DARK_TEXT;
  }
  // ImGui takes the pointer at whole pixels, and a track's right edge is just outside it: t = 1 is
  // its last pixel.
  void click_slider_at(std::string_view name, float t) {
    const DrawnItem* item = w.log.find_item(name);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // checks still run.
    ASSERT_NE(item, nullptr) << name;
    // With a track from 100 to 300, t = 1 would aim at 300, outside it; the clamp makes that
    // 299.5, which lands on pixel 299.
    w.click_at(std::min(item->rect.x0 + item->rect.width() * t, item->rect.x1 - 0.5f), item->rect.cy());
  }
  // The black pill inside the preview's stage.
  const DrawnShape* pill() const {
    for (const auto& s : w.log.shapes) {
      // The first black rectangle higher than 20 is taken for the pill. A test that configures a
      // height of 20 or less would get nullptr here.
      if (s.kind == DrawnShape::Kind::Rect && s.color == BLACK && s.rect.height() > 20.0f) return &s;
    }
    return nullptr;
  }
  const DrawnItem* stage() const { return w.log.find_item("preview stage"); }
};

TEST(AppearancePage, APresetWritesAllFiveValuesAndKustomWritesNone) {
  AppearanceWindow a;
  EXPECT_TRUE(a.selected("Standar"));
  a.w.click("Lebar");
  // All five values go out in a single save, not one save for each value.
  ASSERT_EQ(a.w.h.saved.size(), 1u);
  const app::AppConfig& c = a.w.h.saved[0];
  EXPECT_EQ(c.width, 160.0f);
  EXPECT_EQ(c.height, 34.0f);
  EXPECT_EQ(c.font_size, 14.5f);
  EXPECT_EQ(c.radius_bottom, 14.0f);
  EXPECT_EQ(c.flare, 12.0f);
  // The selection is checked after one more frame, drawn entirely from the values just saved.
  a.w.frame();
  EXPECT_TRUE(a.selected("Lebar"));
  // Clicking the selected preset or "Kustom" changes nothing.
  a.w.click("Lebar");
  a.w.click("Kustom");
  EXPECT_EQ(a.w.h.saved.size(), 1u);
}

// The right end of each track gives the upper bound of its range: 20 for the corner and 48 for the
// height. The corner is no part of what identifies a preset, but no preset is 48 high, so the
// second click moves the selection to "Kustom".
TEST(AppearancePage, TheCornerSliderKeepsThePresetAndTheHeightSliderLeavesIt) {
  AppearanceWindow a;
  a.w.click("Ringkas");
  a.click_slider_at("Sudut bawah", 1.0f);
  a.w.frame();
  EXPECT_EQ(a.w.config().radius_bottom, 20.0f);
  EXPECT_TRUE(a.selected("Ringkas"));
  a.click_slider_at("Tinggi", 1.0f);
  a.w.frame();
  EXPECT_EQ(a.w.config().height, 48.0f);
  EXPECT_TRUE(a.selected("Kustom"));
  // One save for each of the three clicks; the extra frames between them add none.
  EXPECT_EQ(a.w.h.saved.size(), 3u);
}

// The values are those of the default configuration. Only the font size carries a decimal, and the
// opacity, stored as a fraction, is shown in percent.
TEST(AppearancePage, SliderLabelsShowTheirUnitsAndDecimals) {
  AppearanceWindow a;
  for (const char* shown : {"132 px", "30 px", "13.5 px", "12 px", "18 %"}) {
    EXPECT_NE(a.w.log.find_text(shown), nullptr) << shown;
  }
  EXPECT_NE(a.w.log.find_text("Classic · 132 × 30 px"), nullptr);
}

TEST(AppearancePage, TheOpacitySliderStoresWholePercentsAndOpeningTheCardRewritesNothing) {
  // 0.183 lies between two whole percents. If the slider wrote back what it shows, drawing the
  // page would already turn it into 0.18 and leave a save behind.
  AppearanceWindow a([](app::AppConfig& c) { c.border_opacity = 0.183f; });
  a.w.frame();
  EXPECT_NE(a.w.log.find_text("18 %"), nullptr);
  EXPECT_TRUE(a.w.h.saved.empty());
  EXPECT_FLOAT_EQ(a.w.config().border_opacity, 0.183f);
  a.click_slider_at("Opasitas garis", 1.0f);
  ASSERT_EQ(a.w.h.saved.size(), 1u);
  // The track runs from 5 to 50 percent, so its ends store 0.05 and 0.5 rather than 0 and 1.
  EXPECT_FLOAT_EQ(a.w.h.saved[0].border_opacity, 0.5f);
  a.w.frame();
  a.click_slider_at("Opasitas garis", 0.0f);
  EXPECT_FLOAT_EQ(a.w.config().border_opacity, 0.05f);
}

// Neither width has a segment of its own, so both show "1.5" as selected, by the fallback of
// border_width_segment. The click replaces the odd width with the exact value of the segment.
TEST(AppearancePage, BorderWidthsFromTheFileSelectTheirSegmentAndAClickWritesIt) {
  for (float width : {0.5f, 2.0f}) {
    AppearanceWindow a([&](app::AppConfig& c) { c.border_width = width; });
    EXPECT_TRUE(a.selected("1.5")) << width;
    a.w.click("0.75");
    EXPECT_EQ(a.w.config().border_width, 0.75f);
  }
}

TEST(AppearancePage, TheThinBorderSwitchAddsTheDividerAboveTheBorderControls) {
  AppearanceWindow a;
  // The coordinate is copied, not the pointer, because the click draws anew. No further frame is
  // needed afterwards: the switch stands above these controls, so the frame of the click already
  // lays them out lower.
  const float before = a.w.log.find_text("Ketebalan")->rect.y0;
  a.w.click("Border tipis");
  EXPECT_TRUE(a.w.config().thin_border);
  // Space 14, a line and space 14, on top of the item spacing.
  EXPECT_NEAR(a.w.log.find_text("Ketebalan")->rect.y0 - before, 14.0f + 1.0f + 8.0f + 14.0f, 1.0f);
}

TEST(AppearancePage, ModeCardsSelectTheModeAndTheSelectedOneChangesNothing) {
  AppearanceWindow a;
  // Classic is the default mode, so this click selects what is already selected and must not save.
  a.w.click("Classic");
  EXPECT_TRUE(a.w.h.saved.empty());
  a.w.click("Floating");
  ASSERT_EQ(a.w.h.saved.size(), 1u);
  EXPECT_EQ(a.w.h.saved[0].mode, app::NotchMode::Floating);
  a.w.frame();
  EXPECT_NE(a.w.log.find_text("Floating Pill · 132 × 30 px"), nullptr);
  // The floating pill hangs 9 below the stage's top and is round at all four corners.
  const DrawnShape* pill = a.pill();
  ASSERT_NE(pill, nullptr);
  EXPECT_FLOAT_EQ(pill->rect.y0, a.stage()->rect.y0 + 9.0f);
  // 15 is half of the default height of 30, which makes the ends full half circles; the configured
  // bottom corner of 12 is not used in this mode.
  EXPECT_EQ(pill->radii, Radii::all(15.0f));
}

// The clock is the one item shown by default, so switching it off empties the pill and leaves the
// configured width as the only thing that decides its size.
TEST(LivePreview, WithNoItemsThePillIsExactlyTheConfiguredWidth) {
  AppearanceWindow a([](app::AppConfig& c) {
    c.show_clock = false;
    c.width = 97;
  });
  const DrawnShape* pill = a.pill();
  ASSERT_NE(pill, nullptr);
  EXPECT_FLOAT_EQ(pill->rect.width(), 97.0f);
  EXPECT_NEAR(pill->rect.cx(), a.stage()->rect.cx(), 0.01f);
  EXPECT_FLOAT_EQ(pill->rect.y0, a.stage()->rect.y0);
  // Classic: square at the top, the configured corner at the bottom.
  EXPECT_EQ(pill->radii, (Radii{0, 0, 12, 12}));
}

// The configured 88 is kept small so that the items, not the setting, decide the width.
TEST(LivePreview, ItemsWidenThePillToTheirTotalAndThirtyButNotPastTheStage) {
  AppearanceWindow a([](app::AppConfig& c) {
    c.show_date = c.show_laptop_battery = c.show_bluetooth_battery = true;
    c.width = 88;
  });
  const DrawnShape* pill = a.pill();
  ASSERT_NE(pill, nullptr);
  // The items from the first to the last, with 9 between each and 18 more for each battery's icon.
  // The harness's machine has a laptop battery at 37 % and earbuds at 64 %.
  const DrawnText* laptop = a.w.log.find_text("37%");
  const DrawnText* bluetooth = a.w.log.find_text("64%");
  ASSERT_NE(laptop, nullptr);
  ASSERT_NE(bluetooth, nullptr);
  // The row is measured from what was drawn, not from computed text widths: it begins 16 left of
  // the laptop battery's text and ends with the Bluetooth text.
  const float first = laptop->rect.x0 - 16.0f;
  const float total = bluetooth->rect.x1 - first;
  // The thirty is shared evenly, 15 on each side, which the check of the centres below confirms.
  EXPECT_NEAR(pill->rect.width(), total + 30.0f, 0.5f);
  EXPECT_NEAR((first + bluetooth->rect.x1) * 0.5f, pill->rect.cx(), 0.5f);

  // In a narrow window, big text is held to the stage's width less 28.
  AppearanceWindow narrow(
      [](app::AppConfig& c) {
        c.show_date = c.show_laptop_battery = c.show_bluetooth_battery = true;
        c.width = 240;
        c.height = 48;
        c.font_size = 20;
      },
      500);
  ASSERT_NE(narrow.pill(), nullptr);
  // The stage's limit beats both the configured width and the total of the items: a stage 400 wide
  // would hold the pill to 372.
  EXPECT_FLOAT_EQ(narrow.pill()->rect.width(), narrow.stage()->rect.width() - 28.0f);
}

// 48 passes unchanged and 60 is cut to 52. The height slider ends at 48, but a configuration can
// hold more.
TEST(LivePreview, ThePillIsAtMost52High) {
  for (float height : {48.0f, 60.0f}) {
    AppearanceWindow a([&](app::AppConfig& c) { c.height = height; });
    ASSERT_NE(a.pill(), nullptr);
    EXPECT_FLOAT_EQ(a.pill()->rect.height(), std::min(height, 52.0f));
  }
}

TEST(LivePreview, BatteriesShowStandInsWithoutAReadingAndTheBluetoothColourTurnsAt16) {
  AppearanceWindow none([](app::AppConfig& c) { c.show_laptop_battery = c.show_bluetooth_battery = true; },
                        800);
  // The harness's machine has a laptop battery at 37 % and earbuds at 64 %.
  EXPECT_NE(none.w.log.find_text("37%"), nullptr);
  EXPECT_NE(none.w.log.find_text("64%"), nullptr);

  struct Case {
    std::optional<uint8_t> bluetooth;
    const char* text;
    uint32_t colour;
  };
  // Without a reading the Bluetooth text is 92% in the normal blue, as if a device were there. 15
  // is the last value drawn in red and 16 the first in blue.
  for (const Case& c : {Case{std::nullopt, "92%", rgb(76, 141, 255)}, Case{15, "15%", rgb(250, 92, 92)},
                        Case{16, "16%", rgb(76, 141, 255)}}) {
    HeadlessWindow w(800, TALL, {}, [](app::AppConfig& cfg) {
      cfg.show_laptop_battery = cfg.show_bluetooth_battery = true;
    });
    // The readings are replaced before open, because the frame it draws is the one examined below.
    // With no system battery, the laptop item shows 84% in each case.
    w.h.power->battery = platform::SystemBattery{.no_system_battery = true};
    w.h.power->bluetooth.clear();
    if (c.bluetooth) w.h.power->bluetooth = {{"Buds", *c.bluetooth}};
    w.open("Appearance");
    EXPECT_NE(w.log.find_text("84%"), nullptr);
    const DrawnText* t = w.log.find_text(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(t->color, c.colour) << c.text;
    // The headphone's ear pads share the text's colour.
    const bool pads = std::count_if(w.log.shapes.begin(), w.log.shapes.end(), [&](const DrawnShape& s) {
                        // Exactly two rectangles 3 wide must have the colour, one for each ear
                        // pad.
                        return s.kind == DrawnShape::Kind::Rect && s.color == c.colour && s.rect.width() == 3.0f;
                      }) == 2;
    EXPECT_TRUE(pads) << c.text;
  }
}

TEST(LivePreview, TheTwelveHourClockShowsTheHourWithoutALeadingZero) {
  struct Case {
    unsigned hour, minute;
    bool clock_24h;
    const char* want;
  };
  // Hour 0 and hour 12 both read as 12 and differ only in AM and PM. With the 24-hour clock the
  // same 0:05 keeps its leading zero.
  for (const Case& c : {Case{0, 5, false, "12:05 AM"}, Case{12, 30, false, "12:30 PM"}, Case{7, 1, false, "7:01 AM"},
                        Case{0, 5, true, "00:05"}}) {
    HeadlessWindow w(800, TALL, {}, [&](app::AppConfig& cfg) { cfg.clock_24h = c.clock_24h; });
    w.h.clock.set_local_time(2026, 1, 8, c.hour, c.minute);
    w.open("Appearance");
    const DrawnText* t = w.log.find_text(c.want);
    ASSERT_NE(t, nullptr) << c.want;
    EXPECT_EQ(t->family, Family::Mono);
  }
}

TEST(LivePreview, TheDateUsesTheShortIndonesianNames) {
  HeadlessWindow w(800, TALL, {}, [](app::AppConfig& c) { c.show_date = true; });
  w.h.clock.set_local_time(2026, 12, 3, 9, 0);
  w.open("Appearance");
  // 3 December 2026 is a Thursday, Kamis in Indonesian; the day of the month has no leading zero.
  EXPECT_NE(w.log.find_text("Kam 3 Des"), nullptr);
}

// The outline's path is moved in by 1, half of the width 2, so that the outer edge of the stroke
// falls on the pill's edge and nothing is painted outside it.
TEST(LivePreview, TheThinBorderLiesInsideThePillByHalfItsWidth) {
  AppearanceWindow a([](app::AppConfig& c) {
    c.thin_border = true;
    c.border_width = 2.0f;
    c.border_opacity = 0.18f;
  });
  const DrawnShape* pill = a.pill();
  ASSERT_NE(pill, nullptr);
  const uint32_t colour = rgba(255, 255, 255, 46);  // round(0.18 × 255)
  const DrawnShape* border = nullptr;
  for (const auto& s : a.w.log.shapes) {
    if (s.kind == DrawnShape::Kind::RectOutline && s.color == colour) border = &s;
  }
  ASSERT_NE(border, nullptr);
  // The width is drawn as configured, although the segmented control shows 2.0 under "1.5".
  EXPECT_FLOAT_EQ(border->stroke_width, 2.0f);
  EXPECT_FLOAT_EQ(border->rect.x0, pill->rect.x0 + 1.0f);
  EXPECT_FLOAT_EQ(border->rect.y0, pill->rect.y0 + 1.0f);
  EXPECT_FLOAT_EQ(border->rect.x1, pill->rect.x1 - 1.0f);
  EXPECT_FLOAT_EQ(border->rect.y1, pill->rect.y1 - 1.0f);
  // The corners keep the pill's own radii; they are not reduced to match the inset.
  EXPECT_EQ(border->radii, pill->radii);
}

TEST(LivePreview, AnOpacityOutsideItsRangeIsDrawnAtTheNearestBound) {
  // The bounds are those of the slider: 0.9 is drawn as 0.5, and 0.5 × 255 = 127.5 rounds to 128;
  // 0 is drawn as 0.05, and 12.75 rounds to 13. So a border that is switched on stays faintly
  // visible even at opacity 0.
  for (auto [opacity, alpha] : {std::pair{0.9f, 128}, std::pair{0.0f, 13}}) {
    AppearanceWindow a([&](app::AppConfig& c) {
      c.thin_border = true;
      c.border_opacity = opacity;
    });
    const bool found = std::any_of(a.w.log.shapes.begin(), a.w.log.shapes.end(), [&](const DrawnShape& s) {
      return s.kind == DrawnShape::Kind::RectOutline && s.color == rgba(255, 255, 255, alpha);
    });
    EXPECT_TRUE(found) << opacity;
  }
}

}  // namespace
}  // namespace qn::settings
