// What the painters keep from frame to frame (the laid-out texts of the pill and of the media page)
// never shows: a series of frames painted by one state, which keeps them, equals pixel for pixel
// the same frames each painted by a fresh state, which keeps nothing, while the texts, the sung
// word, the font size, the width and the glow's beat change.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "notch/frame.h"
#include "notch/state.h"
#include "paint_fixture.h"

namespace qn::notch {
namespace {

using testing::PaintFixture;
using testing::ScriptedLyrics;

// Everything a frame here depends on.
struct Step {
  // The step tables fill the fields by position, so a new field belongs at the end; put anywhere
  // else, it shifts the values of the rows that reach past it.
  const char* what;
  std::vector<std::string> words;  // the lyric row; none: no lyric line
  size_t word_index = 0;
  // How far the word at `word_index` has been sung, as a share of 1.
  float word_progress = 0;
  float font_size = 13.5f;
  float width = 260;  // the width spring's value
  float wave_phase = 2.0f;
  float beat_timer = 0.4f;
  float beat_x = 0.5f;
  uint32_t beat_seed = 1;
  int minute = 41;
  double position = 65;
  std::string title = "Terbang";
};

// The media page must stay at index 1, because `paint` selects it by that number.
const app::PageKind TWO_PAGES[] = {app::PageKind::ClockCalendar, app::PageKind::Media};

class KeptFrames : public ::testing::Test {
 protected:
  // The frame of `step` painted by the state of `f`, as its pixels.
  std::vector<std::uint32_t> paint(PaintFixture& f, const Step& step, bool pinned, bool media_page) {
    // Replaced for every step, so no lyrics from the step before remain in a state that is used
    // again. Without words the display is left unset.
    auto lyrics = std::make_unique<ScriptedLyrics>();
    if (!step.words.empty()) lyrics->display = media::LyricDisplay{step.words, step.word_index, step.word_progress};
    f.state.lyrics = std::move(lyrics);
    f.state.lyrics_pinned = pinned;
    f.media.has_session = f.media.playing = true;
    f.media.title = step.title;
    f.media.artist = "Kotak";
    f.media.duration = 240;
    f.config.font_size = step.font_size;
    f.config.show_date = f.config.show_clock = true;
    f.power = {true, 64, 0, 80};
    f.now.minute = step.minute;
    // Springs and phases are written directly instead of being stepped over time, so the same step
    // gives both states the same inputs.
    f.state.width_spring.value = step.width;
    f.state.wave_phase = step.wave_phase;
    f.state.audio_level = 0.5f;
    f.state.beat_timer = step.beat_timer;
    f.state.beat_x = step.beat_x;
    f.state.beat_seed = step.beat_seed;
    if (media_page) {
      // Value and target are equal, so the notch is fully open and at rest, not partway through an
      // animation.
      f.state.expand_spring.value = f.state.expand_spring.target = 1;
      f.state.page = 1;
      f.state.page_spring.value = f.state.page_spring.target = 1;
    }
    const auto pages = media_page ? std::span<const app::PageKind>(TWO_PAGES) : std::span<const app::PageKind>();
    EXPECT_TRUE(paint_frame(f.state, {f.config, f.now, f.power, f.media, step.position, std::nullopt, pages})) << step.what;
    const gfx::FrameView frame = f.state.surface.target->frame();
    std::vector<std::uint32_t> pixels;
    // Copied row by row without the padding between `width` and `stride`, whose contents are no
    // part of the picture and could differ between two surfaces.
    for (int y = 0; y < frame.height; ++y)
      pixels.insert(pixels.end(), frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride,
                    frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride + frame.width);
    return pixels;
  }

  void expect_kept_equals_fresh(const std::vector<Step>& steps, bool pinned, bool media_page) {
    // Lives through all steps, and so carries what it kept from one to the next, while `fresh` is
    // built anew inside the loop. Both use the Cairo canvas, since the comparison needs real
    // pixels.
    PaintFixture kept{gfx::cairo_canvas_factory()};
    for (const Step& step : steps) {
      const std::vector<std::uint32_t> with_kept = paint(kept, step, pinned, media_page);
      PaintFixture fresh{gfx::cairo_canvas_factory()};
      const std::vector<std::uint32_t> afresh = paint(fresh, step, pinned, media_page);
      // Has to hold before the loop below, which indexes both lists by the size of one.
      ASSERT_EQ(with_kept.size(), afresh.size()) << step.what;
      // Counting first gives one failure per step with the number of wrong pixels, instead of one
      // failure for each.
      size_t differing = 0;
      for (size_t i = 0; i < afresh.size(); ++i) differing += with_kept[i] != afresh[i] ? 1 : 0;
      EXPECT_EQ(differing, 0u) << step.what;
    }
  }
};

// Each row changes something a kept layout could depend on. From "the sung word grows" to "a
// larger font" the words and the sung index stay the same while the size goes from 13.5 to 15.5,
// so a layout looked up by its words alone would show up as differing pixels. The last row repeats
// the first, to catch leftovers from the rows between.
const std::vector<Step> LYRIC_STEPS = {
    {"the first word sung", {"dan", "aku", "ingin", "terbang"}, 0, 0.1f},
    {"the next word sung", {"dan", "aku", "ingin", "terbang"}, 1, 0.5f, 13.5f, 260, 2.1f, 0.5f},
    {"the sung word grows", {"dan", "aku", "ingin", "terbang"}, 1, 0.7f, 13.5f, 260, 2.2f, 0.6f},
    {"a larger font", {"dan", "aku", "ingin", "terbang"}, 1, 0.7f, 15.5f, 260, 2.3f, 0.7f},
    {"a wider notch", {"dan", "aku", "ingin", "terbang"}, 1, 0.7f, 15.5f, 320, 2.4f, 0.8f},
    {"the next line", {"ke", "langit", "biru"}, 0, 0.3f, 15.5f, 320, 2.5f, 0.9f},
    {"a beat", {"ke", "langit", "biru"}, 2, 0.6f, 15.5f, 320, 2.6f, 0.05f, 0.3f, 77},
    {"the ripple spreads", {"ke", "langit", "biru"}, 2, 0.8f, 15.5f, 320, 2.7f, 0.6f, 0.3f, 77},
    {"as at first again", {"dan", "aku", "ingin", "terbang"}, 0, 0.1f},
};

TEST_F(KeptFrames, PinnedLyricLineAndItsGlow) { expect_kept_equals_fresh(LYRIC_STEPS, true, false); }

TEST_F(KeptFrames, ItemRow) {
  // No words, so no lyric line. The middle rows write out the defaults because `minute` can be
  // reached only by giving every field before it.
  const std::vector<Step> steps = {
      {"the clock", {}},
      {"a minute on", {}, 0, 0, 13.5f, 260, 2.0f, 0.4f, 0.5f, 1, 42},
      {"a larger font", {}, 0, 0, 15.5f, 260, 2.0f, 0.4f, 0.5f, 1, 42},
      {"a narrower notch", {}, 0, 0, 15.5f, 200, 2.0f, 0.4f, 0.5f, 1, 42},
      {"as at first again", {}},
  };
  expect_kept_equals_fresh(steps, false, false);
}

TEST_F(KeptFrames, MediaPage) {
  // The position moves from 65 through 67 with one title, then falls to 3 together with the new
  // title, so texts for both time and track have to be replaced.
  const std::vector<Step> steps = {
      {"playing", {"dan", "aku", "ingin", "terbang"}},
      {"a second on", {"dan", "aku", "ingin", "terbang"}, 1, 0.5f, 13.5f, 260, 2.1f, 0.4f, 0.5f, 1, 41, 66},
      {"the next line", {"ke", "langit", "biru"}, 0, 0.3f, 13.5f, 260, 2.2f, 0.4f, 0.5f, 1, 41, 67},
      {"another track", {"ke", "langit", "biru"}, 0, 0.3f, 13.5f, 260, 2.3f, 0.4f, 0.5f, 1, 42, 3, "Lagu Lain"},
      {"as at first again", {"dan", "aku", "ingin", "terbang"}},
  };
  expect_kept_equals_fresh(steps, false, true);
}

}  // namespace
}  // namespace qn::notch
