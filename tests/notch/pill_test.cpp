// The collapsed pill through the recording canvas: which items, where, in which colours; the
// lyric line; the measured width; the audio bars; errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gfx/recording_canvas.h"
#include "notch/pill.h"
#include "notch/state.h"
#include "paint_fixture.h"

namespace qn::notch {
namespace {

using testing::PaintFixture;

using testing::ScriptedLyrics;

// Premultiplies like the painters do, so at(1, 1, 1, 0.8f) is {0.8, 0.8, 0.8, 0.8} and can be
// compared directly with a recorded colour.
gfx::Color at(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

// Tests change fields of f or the scripted lyrics and then call draw or measure. Both build fresh
// inputs from f on each call, so a change takes effect without setting the fixture up again.
class PillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto lyrics = std::make_unique<ScriptedLyrics>();
    // The raw pointer is taken before the move, because the state owns the lyrics afterwards. It
    // stays valid only while f.state.lyrics is not replaced.
    scripted = lyrics.get();
    f.state.lyrics = std::move(lyrics);
    // Leaves the item row empty, so each test switches on just the items it expects to find.
    f.config.show_clock = false;
  }
  // The pill at rest: box (214, 0)-(346, 30).
  gfx::Status draw(float alpha = 1) {
    // Drops the operations of an earlier draw, so counts and text lists describe this one only. A
    // failure armed before draw has to outlast this reset; the failure test relies on that.
    canvas.reset();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(canvas.begin_draw());
    const FrameInputs in{f.config, f.now, f.power, f.media};
    // The status is kept until the frame has been ended, so a failed draw closes its frame too and
    // the caller still gets the painter's own result.
    auto r = draw_compact_content(f.state, {f.state.text, f.state.pill_texts}, canvas, in, pill, alpha);
    (void)canvas.end_draw();
    return r;
  }
  float measure() {
    const FrameInputs in{f.config, f.now, f.power, f.media};
    return measure_content_width(f.state, {f.state.text, f.state.pill_texts}, in);
  }
  // Measures through the same text state as the pill, so expected positions follow the font
  // metrics in use. Both results are dereferenced unchecked: call it only when no text failure is
  // waiting to fire.
  float text_width(std::string_view text, std::string_view family, float size, std::uint32_t weight) {
    auto format = *get_text_format(f.state.text, family, size, weight);
    return text_extent(*create_text_layout(f.state.text, text, *format, 500, 30)).width;
  }

  PaintFixture f{std::make_shared<gfx::RecordingCanvasFactory>()};
  ScriptedLyrics* scripted = nullptr;
  gfx::RecordingCanvas canvas;
  // 346 - 214 = 132, the configured width, with the centre at x = 280.
  NotchGeometry pill{214, 0, 346, 30, 0, 12, 10};
};

TEST_F(PillTest, NothingToShowDrawsNothingAndKeepsTheConfiguredWidth) {
  ASSERT_TRUE(draw());
  EXPECT_EQ(canvas.ops().size(), 2u);  // begin and end only
  EXPECT_FLOAT_EQ(measure(), 132);
}

// Five glyphs of 0.6 x 13.5 give w = 40.5, so the text starts at 214 + (132 - 40.5) / 2 = 259.75.
TEST_F(PillTest, ClockAloneIsCentredAndMeasuredWithItsAllowance) {
  f.config.show_clock = true;
  ASSERT_TRUE(draw());
  const auto* clock = canvas.find_text("09:41");
  ASSERT_NE(clock, nullptr);
  const float w = text_width("09:41", "Geist Mono", 13.5f, 600);
  EXPECT_NEAR(w, 5 * 0.6 * 13.5, 0.01);
  EXPECT_NEAR(clock->origin.x, 214 + (132 - w) / 2, 0.01);
  EXPECT_EQ(clock->color, at(0.97f, 0.97f, 0.99f, 1));
  EXPECT_FLOAT_EQ(measure(), 132);  // ceil(40.5 + 30) is below the configured width
  // Below the content's own need the configured width no longer decides: ceil(40.5 + 30) = 71 is
  // more than 60.
  f.config.width = 60;
  EXPECT_FLOAT_EQ(measure(), 71);
}

TEST_F(PillTest, ItemRowOrderColoursAndSpacing) {
  f.config.show_laptop_battery = true;
  f.config.show_date = true;
  f.config.show_clock = true;
  f.config.show_bluetooth_battery = true;
  f.config.clock_24h = false;
  // In order: Bluetooth present, its 15 %, laptop charging, its 64 %.
  f.power = {true, 15, 1, 64};
  f.media.playing = true;
  ASSERT_TRUE(draw(0.5f));
  // The row runs laptop, date, clock, Bluetooth from left to right, and the recorded texts keep
  // that order.
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"64%", "Sen 5 Jan", "9:41 AM", "15%"}));
  const auto* date = canvas.find_text("Sen 5 Jan");
  const auto* clock = canvas.find_text("9:41 AM");
  ASSERT_TRUE(date && clock);
  // The draw alpha of 0.5 is already in this 0.46, so the date has 0.92 at full alpha.
  EXPECT_EQ(date->color, at(0.76f, 0.76f, 0.80f, 0.46f));
  // Neighbouring items are 9 px apart: the clock starts at the date's start plus the date's width
  // plus 9.
  EXPECT_NEAR(clock->origin.x - date->origin.x, text_width("Sen 5 Jan", "Geist", 12.5f, 500) + 9, 0.01);
  // Bluetooth at 15 %: the red headphone band, ten segments.
  const auto lines = canvas.ops_of(gfx::OpKind::DrawLine);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].color, at(0.98f, 0.38f, 0.38f, 0.5f));
  EXPECT_FLOAT_EQ(lines[0].stroke_width, 1.35f);
  // The battery gauge and the five bars were drawn too.
  EXPECT_GE(canvas.count(gfx::OpKind::StrokeEllipse), 1);
  // Lower bounds, because the gauge and the bars share these operation kinds with whatever else
  // the row draws.
  EXPECT_GE(canvas.count(gfx::OpKind::FillRoundedRect), 2 + 5);
  // A full row is measured wider than the pill, never beyond 424.
  const float w = measure();
  EXPECT_GT(w, 132);
  EXPECT_LE(w, 424);
  // Oversized text would need more than the cap, so the result is exactly 424.
  f.config.font_size = 40;
  EXPECT_FLOAT_EQ(measure(), 424);
}

// One percent above the red band checked in the row test: 15 is still red, 16 is the first blue
// level. The label has a lighter blue than the icon.
TEST_F(PillTest, BluetoothAtSixteenPercentIsBlue) {
  f.config.show_bluetooth_battery = true;
  f.power = {true, 16, app::NO_LAPTOP_BATTERY, 0};
  ASSERT_TRUE(draw());
  EXPECT_EQ(canvas.ops_of(gfx::OpKind::DrawLine)[0].color, at(0.42f, 0.76f, 1.0f, 0.96f));
  EXPECT_EQ(canvas.find_text("16%")->color, at(0.54f, 0.8f, 1.0f, 0.96f));
}

TEST_F(PillTest, TimerChipFollowsModeAndPhaseAndHidesWhilePaused) {
  struct Case {
    clock::TimerMode mode;
    bool on_break, running;
    gfx::Color colour;
  };
  const Case cases[] = {
      {clock::TimerMode::Focus, false, true, at(0.2f, 0.89f, 0.55f, 1)},
      {clock::TimerMode::Focus, true, true, at(0.36f, 0.76f, 1.0f, 1)},
      {clock::TimerMode::Countdown, false, true, at(1.0f, 0.72f, 0.28f, 1)},
      {clock::TimerMode::Stopwatch, false, true, at(0.64f, 0.52f, 1.0f, 1)},
      {clock::TimerMode::Stopwatch, false, false, {}},
  };
  for (const auto& c : cases) {
    f.state.timer.mode = c.mode;
    f.state.timer.on_break = c.on_break;
    f.state.timer.running = c.running;
    // Only the stopwatch is sure to show these 65 seconds as they are, so the loop checks just the
    // prefix and the colour, and the exact text is checked after it.
    f.state.timer.elapsed = 65;
    ASSERT_TRUE(draw());
    const auto texts = canvas.texts();
    // A stopped timer leaves nothing in the row, so this case's empty colour is never compared.
    if (!c.running) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(texts[0].rfind("\u23F1 ", 0), 0u) << texts[0];
    EXPECT_EQ(canvas.ops_of(gfx::OpKind::DrawText)[0].color, c.colour);
  }
  // Clears what the last case left behind, then 65 s counted up must read 01:05.
  f.state.timer = {};
  f.state.timer.mode = clock::TimerMode::Stopwatch;
  f.state.timer.running = true;
  f.state.timer.elapsed = 65;
  ASSERT_TRUE(draw());
  EXPECT_EQ(canvas.texts()[0], "\u23F1 01:05");
}

TEST_F(PillTest, PinnedLyricLineWithHighlight) {
  f.config.show_clock = true;
  f.state.lyrics_pinned = true;
  f.media.playing = true;
  // Word 1 is being sung and is half done: word 0 lies behind it, word 2 is still to come, and
  // each of the three states has its own alpha.
  scripted->display = media::LyricDisplay{{"aku", "ingin", "terbang"}, 1, 0.5f};
  ASSERT_TRUE(draw());
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"aku", "ingin", "terbang"}));  // no clock
  const auto words = canvas.ops_of(gfx::OpKind::DrawText);
  EXPECT_EQ(words[0].color, at(1, 1, 1, 0.8f));
  EXPECT_EQ(words[1].color, at(1, 1, 1, 1));
  EXPECT_EQ(words[2].color, at(1, 1, 1, 0.44f));
  for (const auto& w : words) EXPECT_EQ(w.clip_depth, 1);
  const auto clips = canvas.ops_of(gfx::OpKind::PushClip);
  ASSERT_EQ(clips.size(), 1u);
  // The words keep 32 px clear on the left and 42 px on the right, which leaves 304 - 246 = 58 px
  // of the pill. The depth of 0 below shows that the clip was popped again.
  EXPECT_EQ(clips[0].rect, (gfx::Rect{246, 0, 304, 30}));
  EXPECT_EQ(canvas.clip_depth(), 0);
  // The sung word is larger (bold, 2.4 px more at full lift) and lifted by sin(pi/2) = 1 px.
  EXPECT_LT(words[1].origin.y, words[0].origin.y - 1);
  EXPECT_FLOAT_EQ(words[0].origin.y, words[2].origin.y);
  const float measured = measure();
  EXPECT_GE(measured, 180);
  EXPECT_LE(measured, 536);

  // A long line starts at the clip box's left edge and the pill wants the most it may have.
  scripted->display = media::LyricDisplay{std::vector<std::string>(30, "panjang"), 0, 0};
  ASSERT_TRUE(draw());
  EXPECT_FLOAT_EQ(canvas.ops_of(gfx::OpKind::DrawText)[0].origin.x, 246);
  EXPECT_FLOAT_EQ(measure(), 536);

  // No words: the dot and the bars only, and the smallest width.
  scripted->display = media::LyricDisplay{{}, 0, 0};
  ASSERT_TRUE(draw());
  EXPECT_TRUE(canvas.texts().empty());
  EXPECT_EQ(canvas.count(gfx::OpKind::FillEllipse), 1);
  EXPECT_EQ(canvas.count(gfx::OpKind::FillRoundedRect), 5);
  EXPECT_FLOAT_EQ(measure(), 180);
}

// The lyric line needs both the pin and playing media. With the pin alone the ordinary row comes
// back, although a lyric is available.
TEST_F(PillTest, PinnedLyricsWhilePausedShowTheItemRow) {
  f.config.show_clock = true;
  f.state.lyrics_pinned = true;
  f.media.playing = false;
  scripted->display = media::LyricDisplay{{"aku"}, 0, 0};
  ASSERT_TRUE(draw());
  EXPECT_EQ(canvas.texts(), (std::vector<std::string>{"09:41"}));
}

TEST_F(PillTest, VisualizerBarsRippleInSilenceAndFollowTheLevel) {
  struct Case {
    float level;
    bool active;
    float min_half, max_half;
  };
  // With bar height 10 a full half height is 5. Idle halves lie between 1.2 and 3.3, those at full
  // level between 3.19 and 5, and an inactive bar is 1.4 whatever the level.
  const Case cases[] = {
      {0.0f, true, 0.24f * 5, 0.66f * 5},   // idle ripple, bar height 10
      {0.01f, true, 0.24f * 5, 0.66f * 5},  // below the 0.015 threshold
      {1.0f, true, 0.2f * 5 + 0.8f * 0.55f * 5 - 0.01f, 5},
      {0.5f, false, 1.4f, 1.4f},  // inactive: max(2.8, 2.5) / 2
  };
  for (const auto& c : cases) {
    // No single bar's height is predicted. The bounds have to hold at each sampled phase, for all
    // five bars.
    for (float phase : {0.0f, 1.0f, 2.7f, 9.9f}) {
      f.state.audio_level = c.level;
      f.state.wave_phase = phase;
      canvas.reset();
      ASSERT_TRUE(canvas.begin_draw());
      ASSERT_TRUE(draw_visualizer_bars(f.state, canvas, 100, 50, 10, c.active, 1));
      const auto bars = canvas.ops_of(gfx::OpKind::FillRoundedRect);
      ASSERT_EQ(bars.size(), 5u);
      // Bars 2 px wide start every 4 px, at 91, 95, 99, 103 and 107, so the group spans 91 to 109,
      // centred on x = 100.
      EXPECT_FLOAT_EQ(bars[0].rect.left, 91);
      EXPECT_FLOAT_EQ(bars[4].rect.left, 107);
      for (const auto& b : bars) {
        const float half = (b.rect.bottom - b.rect.top) / 2;
        EXPECT_GE(half, c.min_half - 1e-4) << c.level << " " << phase;
        EXPECT_LE(half, c.max_half + 1e-4) << c.level << " " << phase;
        EXPECT_FLOAT_EQ(b.rect.right - b.rect.left, 2);
      }
      EXPECT_EQ(bars[0].color, c.active ? at(1, 1, 1, 0.92f) : at(1, 1, 1, 0.3f));
    }
  }
}

TEST_F(PillTest, FailuresStopTheDrawingAndMeasurementLeavesOutWhatFails) {
  f.config.show_clock = true;
  f.state.lyrics_pinned = true;
  f.media.playing = true;
  scripted->display = media::LyricDisplay{{"aku", "ingin"}, 0, 0};
  // The failure comes before the clip is pushed, so the draw must return an error with depth 0 and
  // no word drawn.
  canvas.inject_failure(gfx::FailPoint::SolidBrush, 3);  // the first word brush, inside no clip yet
  EXPECT_FALSE(draw());
  EXPECT_EQ(canvas.clip_depth(), 0);
  EXPECT_TRUE(canvas.texts().empty());

  f.state.lyrics_pinned = false;
  f.config.show_date = true;
  f.state.text.text_factory->inject_failure(gfx::TextFailPoint::Layout, 2);  // the clock's layout
  f.state.text.formats.clear();
  const float without_clock = measure();
  // The failed clock adds neither width nor a gap: the result is the date plus the 30 px
  // allowance, rounded up, and at least 132. By now the armed failure has fired, so text_width can
  // lay out its text.
  EXPECT_FLOAT_EQ(without_clock, std::fmax(std::ceil(text_width("Sen 5 Jan", "Geist", 12.5f, 500) + 30), 132));

  // Where measuring skips an item that cannot be laid out, drawing stops and hands the error to
  // its caller.
  f.state.text.text_factory->inject_failure(gfx::TextFailPoint::Layout, 1);
  auto r = draw();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, gfx::ErrorCode::Injected);
}

TEST(FillTriangle, IsOneClosedFilledFigure) {
  gfx::RecordingCanvas c;
  ASSERT_TRUE(c.begin_draw());
  auto brush = *c.create_solid_brush({1, 1, 1, 1});
  ASSERT_TRUE(fill_triangle(c, {0, 0}, {10, 5}, {0, 10}, brush));
  const auto fills = c.ops_of(gfx::OpKind::FillPath);
  ASSERT_EQ(fills.size(), 1u);
  const auto& seg = fills[0].path->segments();
  // A begin, two lines and an end. Closing the figure adds the third side, so no third line is
  // needed.
  ASSERT_EQ(seg.size(), 4u);
  EXPECT_EQ(seg[0].begin, gfx::FigureBegin::Filled);
  EXPECT_EQ(seg[3].end, gfx::FigureEnd::Closed);
  c.inject_failure(gfx::FailPoint::Path);
  EXPECT_FALSE(fill_triangle(c, {0, 0}, {10, 5}, {0, 10}, brush));
}

}  // namespace
}  // namespace qn::notch
