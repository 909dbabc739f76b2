// The widget kit in a plain ImGui window: what each control draws and what a click or a drag on it
// changes.
#include "settings/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "headless.h"
#include "settings/layout.h"

namespace qn::settings {
namespace {

using testing::WidgetHost;

const DrawnShape* find_shape(const DrawLog& log, DrawnShape::Kind kind, uint32_t colour) {
  for (const auto& s : log.shapes) {
    if (s.kind == kind && s.color == colour) return &s;
  }
  return nullptr;
}

TEST(SliderSnapping, PointerPositionsSnapToTheStepWithinTheRange) {
  struct Case {
    float lo, hi, step, t, want;
  };
  const Case cases[] = {
      // The Cubby size limit: 1024 is not a multiple of 25, and the far right still reaches it.
      {25, 1024, 25, 0.0f, 25},
      {25, 1024, 25, 1.0f, 1024},
      {25, 1024, 25, 0.5f, 525},
      {25, 1024, 25, 0.98f, 1000},
      // The hover delay.
      {0, 600, 20, 0.0f, 0},
      {0, 600, 20, 0.41f, 240},
      {0, 600, 20, 0.5f, 300},
      {0, 600, 20, 1.0f, 600},
      // The border opacity in percent: a half rounds away from zero.
      {5, 50, 1, 0.5f, 28},
      {5, 50, 1, 0.0f, 5},
      {5, 50, 1, 1.0f, 50},
      // The pointer beyond either end of the track.
      {5, 50, 1, -0.3f, 5},
      {0, 600, 20, 1.7f, 600},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(slider_value_at(c.t, c.lo, c.hi, c.step), c.want)
        << c.lo << ".." << c.hi << " step " << c.step << " at " << c.t;
  }
}

TEST(SliderText, StepsBelowOneShowOneDecimal) {
  EXPECT_EQ(slider_value_text(13.5f, 0.5f, "px"), "13.5 px");
  EXPECT_EQ(slider_value_text(132.0f, 1.0f, "px"), "132 px");
  EXPECT_EQ(slider_value_text(18.0f, 1.0f, "%"), "18 %");
  EXPECT_EQ(slider_value_text(240.0f, 20.0f, "ms"), "240 ms");
}

struct SliderHost {
  float value;
  float lo, hi, step;
  std::vector<bool> reports;
  WidgetHost host{[this] { reports.push_back(slider_row("Lebar minimum", value, lo, hi, step, "px")); }};
  explicit SliderHost(float v, float l = 88, float h = 240, float s = 1) : value(v), lo(l), hi(h), step(s) {}
  LogRect track() const { return host.item("Lebar minimum").rect; }
  bool last_report() const { return reports.back(); }
};

TEST(SliderRow, AClickAtEitherEndSetsExactlyTheBound) {
  SliderHost s(132);
  s.host.click_at(s.track().x0, s.track().cy());
  EXPECT_EQ(s.value, 88.0f);
  EXPECT_TRUE(s.last_report());
  // The last pixel of the track (its right edge itself is outside it).
  s.host.click_at(s.track().x1 - 0.5f, s.track().cy());
  EXPECT_EQ(s.value, 240.0f);
}

TEST(SliderRow, APressThatIsNeitherMovedNorReleasedChangesNothing) {
  SliderHost s(132);
  s.host.press(s.track().x0 + 3, s.track().cy());
  s.host.frame();
  EXPECT_EQ(s.value, 132.0f);
  EXPECT_TRUE(std::none_of(s.reports.begin(), s.reports.end(), [](bool r) { return r; }));
}

TEST(SliderRow, ADragFollowsThePointerAndStaysPinnedPastTheEnd) {
  SliderHost s(132);
  const LogRect t = s.track();
  s.host.press(t.cx(), t.cy());
  s.host.move_to(t.x0 + t.width() * 0.75f, t.cy());
  EXPECT_EQ(s.value, 202.0f);  // 88 + 0.75 × 152
  s.host.move_to(t.x1 + 80, t.cy() + 40);
  EXPECT_EQ(s.value, 240.0f);
  s.host.release();
  EXPECT_EQ(s.value, 240.0f);
}

TEST(SliderRow, AClickOnTheValueItHoldsReportsNoChange) {
  SliderHost s(88);
  s.host.click_at(s.track().x0, s.track().cy());
  EXPECT_EQ(s.value, 88.0f);
  EXPECT_TRUE(std::none_of(s.reports.begin(), s.reports.end(), [](bool r) { return r; }));
}

TEST(SliderRow, AtTheMinimumTheFilledPartIsStillFiveWide) {
  SliderHost s(88);
  s.host.frame();
  const DrawnShape* fill = find_shape(s.host.log, DrawnShape::Kind::Rect, LIGHT_TEXT);
  ASSERT_NE(fill, nullptr);
  EXPECT_FLOAT_EQ(fill->rect.width(), 5.0f);
  EXPECT_FLOAT_EQ(fill->rect.height(), 5.0f);
  // The value shows the number the frame found, in the mono font.
  const DrawnText* shown = s.host.log.find_text("88 px");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->family, Family::Mono);
}

TEST(ToggleSwitch, AClickFlipsTheValueAndPaintsItInTheSameFrame) {
  bool value = false;
  std::vector<bool> flips;
  WidgetHost host([&] { flips.push_back(toggle_switch("switch", value)); });
  const LogRect r = host.item("switch").rect;
  EXPECT_FLOAT_EQ(r.width(), 42.0f);
  EXPECT_FLOAT_EQ(r.height(), 24.0f);
  // Off: the grey knob 12 in from the left end on the dark track.
  const DrawnShape* knob = find_shape(host.log, DrawnShape::Kind::Circle, DIMMED_TEXT);
  ASSERT_NE(knob, nullptr);
  EXPECT_FLOAT_EQ(knob->rect.cx(), r.x0 + 12.0f);

  host.click_at(r.cx(), r.cy());
  EXPECT_TRUE(value);
  EXPECT_TRUE(flips.back());
  // The frame of the click already shows the switch on.
  knob = find_shape(host.log, DrawnShape::Kind::Circle, DARK_TEXT);
  ASSERT_NE(knob, nullptr);
  EXPECT_FLOAT_EQ(knob->rect.cx(), r.x1 - 12.0f);
  EXPECT_FLOAT_EQ(knob->rect.width(), 17.0f);
  EXPECT_NE(find_shape(host.log, DrawnShape::Kind::Rect, ACCENT), nullptr);
}

TEST(ArrowButton, ADisabledArrowIsDimmedShowsNoHoverAndNeverClicks) {
  std::vector<bool> clicks;
  WidgetHost host([&] { clicks.push_back(arrow_button("↑", false)); });
  const LogRect r = host.item("↑").rect;
  host.move_to(r.cx(), r.cy());
  const DrawnText* glyph = host.log.find_text("↑");
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->color, CONTROL_PRESSED);
  EXPECT_EQ(find_shape(host.log, DrawnShape::Kind::Rect, CONTROL_PRESSED), nullptr);
  host.click_at(r.cx(), r.cy());
  EXPECT_TRUE(std::none_of(clicks.begin(), clicks.end(), [](bool c) { return c; }));
}

TEST(ArrowButton, AnEnabledArrowShowsItsHoverAndClicks) {
  std::vector<bool> clicks;
  WidgetHost host([&] { clicks.push_back(arrow_button("↓", true)); });
  const LogRect r = host.item("↓").rect;
  host.move_to(r.cx(), r.cy());
  EXPECT_NE(find_shape(host.log, DrawnShape::Kind::Rect, CONTROL_PRESSED), nullptr);
  EXPECT_EQ(host.log.find_text("↓")->color, LIGHT_TEXT);
  host.click_at(r.cx(), r.cy());
  EXPECT_TRUE(clicks.back());
}

constexpr std::array<SegmentOption, 3> OPTIONS{{{10, "A"}, {20, "B"}, {30, "C"}}};

TEST(SegmentedControl, ClickingTheSelectedSegmentYieldsNothing) {
  std::optional<int> got;
  WidgetHost host([&] {
    if (auto v = segmented_control(OPTIONS, 1)) got = v;
  });
  host.click_at(host.item("B").rect.cx(), host.item("B").rect.cy());
  EXPECT_FALSE(got.has_value());
  host.click_at(host.item("C").rect.cx(), host.item("C").rect.cy());
  EXPECT_EQ(got, 30);
  // The selected segment is light with dark text; the others are dimmed.
  EXPECT_EQ(host.log.find_text("B")->color, DARK_TEXT);
  EXPECT_EQ(host.log.find_text("A")->color, DIMMED_TEXT);
}

TEST(SegmentedControl, WithNothingSelectedNoSegmentIsLightAndAnyClickCounts) {
  std::optional<int> got;
  WidgetHost host([&] {
    if (auto v = segmented_control(OPTIONS, std::nullopt)) got = v;
  });
  EXPECT_EQ(find_shape(host.log, DrawnShape::Kind::Rect, LIGHT_TEXT), nullptr);
  // Three segments share the strip less its 3-point margins.
  const LogRect a = host.item("A").rect;
  EXPECT_FLOAT_EQ(a.x0, 20.0f + 3.0f);
  EXPECT_FLOAT_EQ(a.width(), (560.0f - 6.0f) / 3.0f);
  EXPECT_FLOAT_EQ(a.height(), 28.0f);
  host.click_at(a.cx(), a.cy());
  EXPECT_EQ(got, 10);
}

TEST(NonBlank, KeepsTextOnlyWhenSomethingIsLeftAfterTrimming) {
  EXPECT_EQ(non_blank(std::string(" D:\\Cubby ")), " D:\\Cubby ");
  EXPECT_EQ(non_blank(std::string("x")), "x");
  for (const char* blank : {"", " ", "\t\r\n ", "\u3000\u00a0"}) {
    EXPECT_FALSE(non_blank(std::string(blank)).has_value()) << blank;
  }
  EXPECT_FALSE(non_blank(std::nullopt).has_value());
}

TEST(FittedRadii, PillsAreWhollyRoundAndOverlappingCornersShrinkTogether) {
  // A 24-high pill gets its full radius of 12 (ImGui's own rounding would stop at 11).
  EXPECT_EQ(fitted_radii(58, 24, Radii::all(17)), Radii::all(12));
  EXPECT_EQ(fitted_radii(58, 24, Radii::all(12)), Radii::all(12));
  // Radii beyond half the shorter side are clamped; zero and negative corners stay square.
  EXPECT_EQ(fitted_radii(132, 30, (Radii{0, 0, 40, 12})), (Radii{0, 0, 15, 12}));
  EXPECT_EQ(fitted_radii(10, 10, (Radii{-3, 2, 2, 2})), (Radii{0, 2, 2, 2}));
  // Corners of one side that still overlap shrink by one factor.
  const Radii r = fitted_radii(10, 40, (Radii{5, 5, 0, 0}));
  EXPECT_FLOAT_EQ(r.top_left + r.top_right, 10.0f);
}

TEST(CardFrame, TheContentColumnIsTheAvailableWidthLessTheMarginsAndTheCardSitsBehind) {
  float given = 0;
  WidgetHost host([&] {
    card_frame([&](float width) {
      given = width;
      label("Isi", 12.5f, LIGHT_TEXT);
      EXPECT_FLOAT_EQ(ImGui::GetContentRegionAvail().x, width);
    });
  });
  EXPECT_FLOAT_EQ(given, 560.0f - 30.0f);
  const DrawnShape* card = find_shape(host.log, DrawnShape::Kind::Rect, CARD_FILL);
  ASSERT_NE(card, nullptr);
  const DrawnText* text = host.log.find_text("Isi");
  ASSERT_NE(text, nullptr);
  EXPECT_FLOAT_EQ(card->rect.x0, 20.0f);
  EXPECT_FLOAT_EQ(card->rect.width(), 560.0f);
  EXPECT_FLOAT_EQ(text->rect.x0, 20.0f + 15.0f);
  EXPECT_FLOAT_EQ(text->rect.y0, card->rect.y0 + 12.0f);
  // ImGui keeps its layout on whole pixels, so the content's height is the label's, rounded down.
  EXPECT_NEAR(card->rect.y1, text->rect.y1 + 12.0f, 1.0f);
  EXPECT_EQ(card->radii, Radii::all(14));
  const DrawnShape* border = find_shape(host.log, DrawnShape::Kind::RectOutline, premultiplied(18, 18, 20, 18));
  ASSERT_NE(border, nullptr);
  EXPECT_FLOAT_EQ(border->stroke_width, 1.0f);
}

TEST(CardFrame, ANarrowPlaceStillGivesTheContentTwoHundredPoints) {
  float given = 0;
  WidgetHost host([&] {
    ColumnScope narrow(150.0f);
    card_frame([&](float width) { given = width; });
  });
  EXPECT_FLOAT_EQ(given, 200.0f);
}

TEST(InfoRow, TheBarCaptionValueAndNoteStackThreeApart) {
  for (bool with_note : {true, false}) {
    WidgetHost host([&] {
      info_row("Versi", "v0.6.1", with_note ? std::optional<std::string_view>("Terbaru") : std::nullopt, ACCENT);
    });
    const DrawnShape* bar = find_shape(host.log, DrawnShape::Kind::Rect, ACCENT);
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->rect.width(), 3.0f);
    EXPECT_FLOAT_EQ(bar->rect.height(), 12.0f);
    const DrawnText* caption = host.log.find_text("Versi");
    const DrawnText* value = host.log.find_text("v0.6.1");
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(caption->rect.x0, bar->rect.x1 + 7.0f);
    EXPECT_EQ(caption->color, GREY_TEXT);
    EXPECT_EQ(value->size, 14.0f);
    EXPECT_NEAR(value->rect.y0 - std::max(caption->rect.y1, bar->rect.y1), 3.0f, 1.0f);
    EXPECT_EQ(host.log.find_text("Terbaru") != nullptr, with_note);
  }
}

TEST(Flow, ChipsWrapOntoANewLineWhenTheNextWouldPassTheEdge) {
  std::vector<ImRect> chips;
  ImVec2 after;
  WidgetHost host([&] {
    chips.clear();
    {
      Flow flow(6.0f);
      for (float w : {200.0f, 200.0f, 200.0f, 600.0f}) chips.push_back(flow.next(ImVec2(w, 28.0f)));
    }
    after = ImGui::GetCursorScreenPos();
  });
  ASSERT_EQ(chips.size(), 4u);
  auto at = [&](size_t i) { return std::pair{chips[i].Min.x, chips[i].Min.y}; };
  EXPECT_EQ(at(0), (std::pair{20.0f, 20.0f}));
  EXPECT_EQ(at(1), (std::pair{226.0f, 20.0f}));
  // 432 + 200 would pass 580: the third starts the second line, 6 below the first.
  EXPECT_EQ(at(2), (std::pair{20.0f, 54.0f}));
  // A chip wider than the line still gets a line of its own.
  EXPECT_EQ(at(3), (std::pair{20.0f, 88.0f}));
  // The cursor moves on below the last line, with the item spacing.
  EXPECT_FLOAT_EQ(after.y, 88.0f + 28.0f + 8.0f);
}

}  // namespace
}  // namespace qn::settings
