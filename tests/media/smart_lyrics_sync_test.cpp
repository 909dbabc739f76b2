// The offset estimator on synthetic tracks: lines at irregular times, and a "recording" whose vocal
// activity follows those lines shifted by a known amount, fed frame by frame (every 50 ms of the
// test clock) as the capture thread and the tick would.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "media/smart_lyrics_sync.h"

namespace qn::media {
namespace {

using std::chrono::milliseconds;

LyricLine line(double t, std::string text) { return {t, std::move(text)}; }

// A track of about five minutes: lines 1.6 to 4.2 s apart, two to six words each.
std::vector<LyricLine> irregular_track() {
  std::vector<LyricLine> lines;
  double t = 5.0;
  uint32_t seed = 7;
  for (int i = 0; i < 90; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int words = 2 + static_cast<int>((seed >> 8) % 5);
    std::string text = "la";
    for (int w = 1; w < words; ++w) text += " la";
    lines.push_back(line(t, text));
    t += 1.6 + static_cast<double>((seed >> 16) % 27) / 10.0;
  }
  return lines;
}

struct Track {
  std::vector<LyricLine> lines = irregular_track();
  std::vector<LineWindow> windows = build_line_windows(lines);
  // The recording sings when the lyrics, moved by `shift`, expect it; energy follows the weight.
  float energy_at(double position, double shift) const {
    return 0.05f + 0.5f * window_weight(windows, position + shift);
  }
};

struct SmartSync : ::testing::Test {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<SmartLyricsAudio> audio = std::make_shared<SmartLyricsAudio>();
  SmartLyricsEstimator sync{audio, clock};
  Track track;
  std::string key = "lagu|penyanyi";
  double position = 10.0;

  // One overlay frame 50 ms on: the capture thread has published what it heard at the new
  // position, the tick calls in.
  void step(const std::function<float(double)>& energy_at) {
    clock->advance(milliseconds(50));
    position += 0.05;
    audio->publish({clock->now(), energy_at(position), 0});
    sync.update_smart_lyrics(key, true, position, std::span<const LyricLine>(track.lines), false);
  }
  void step(float energy) {
    step([=](double) { return energy; });
  }
  void step_shifted(double shift) {
    step([&](double p) { return track.energy_at(p, shift); });
  }
  // Plays `seconds` of the recording shifted by `shift`; the offsets taken on the way.
  std::vector<double> play(double seconds, double shift) {
    std::vector<double> offsets;
    for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.05)); ++i) {
      step_shifted(shift);
      if (offsets.empty() ? sync.offset_secs() != 0 : sync.offset_secs() != offsets.back())
        offsets.push_back(sync.offset_secs());
    }
    return offsets;
  }
};

TEST(LineWindows, FromTheLinesTimesAndWords) {
  const std::vector<LyricLine> lines = {
      line(1.0, "satu dua"),              // the next line 0.5 s later: the window still lasts 0.8 s
      line(1.5, "tiga empat lima enam"),  // four words would be 1.68 s; the next line ends it at 2.9
      line(2.9, "   "),                   // blank: no window, but its time bounds the line before
      {std::nullopt, "tanpa waktu"},      // untimed: no window
      line(8.0,
           "satu dua tiga empat lima enam tujuh delapan sembilan sepuluh sebelas dua belas "
           "tiga belas empat belas lima belas enam belas"),  // 21 words, the last line
  };
  const auto w = build_line_windows(lines);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], (LineWindow{1.0, 1.8, true}));
  EXPECT_DOUBLE_EQ(w[1].start, 1.5);
  EXPECT_DOUBLE_EQ(w[1].end, 2.9);
  EXPECT_FALSE(w[1].phrase_start);
  // The last line has no next: start + 4 = 12.0 ends it before its 6.5 s of words.
  EXPECT_DOUBLE_EQ(w[2].end, 12.0);
  EXPECT_TRUE(w[2].phrase_start);  // 8.0 − 2.9 ≥ 2.2

  // A single word is at least 1.2 s of singing when the next line leaves room.
  const auto single = build_line_windows(std::vector<LyricLine>{line(0, "oh"), line(10, "ya")});
  EXPECT_DOUBLE_EQ(single[0].end, 1.2);
  // Blank or untimed lines only: no windows.
  EXPECT_TRUE(build_line_windows(std::vector<LyricLine>{line(1, " "), {std::nullopt, "x"}}).empty());
}

TEST(LineWindows, WeightOfALyricTime) {
  const std::vector<LineWindow> w = {{1.0, 1.8, true}, {1.5, 2.9, false}, {8.0, 9.0, false}};
  const std::pair<double, float> cases[] = {
      {-0.1, 0},     {0.5, 0},     {1.0, 1.6f}, {1.3, 1.6f}, {1.36, 0.85f}, {1.5, 0.85f},  // the overlap: the first
                                                                                           // window
      {1.81, 1.15f}, {2.0, 0.85f}, {3.0, 0},    {7.9, 0},    {8.2, 1.15f},  {9.0, 0.85f}, {9.01, 0},
  };
  for (auto [x, weight] : cases) EXPECT_FLOAT_EQ(window_weight(w, x), weight) << x;
}

TEST_F(SmartSync, ConvergesOnALateRecordingInSteps) {
  const auto offsets = play(30, 1.0);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_NEAR(offsets[0], 0.55, 1e-9);
  EXPECT_NEAR(offsets[1], 1.0, 1e-9);
}

TEST_F(SmartSync, ConvergesOnAnEarlyRecordingInSteps) {
  const auto offsets = play(40, -2.0);
  ASSERT_EQ(offsets.size(), 4u);
  EXPECT_NEAR(offsets[0], -0.55, 1e-9);
  EXPECT_NEAR(offsets[1], -1.1, 1e-9);
  EXPECT_NEAR(offsets[2], -1.65, 1e-9);
  EXPECT_NEAR(offsets[3], -2.0, 1e-9);
}

TEST_F(SmartSync, AQuietOrFlatRecordingLeavesTheOffset) {
  for (float level : {0.5f, 0.03f}) {
    SCOPED_TRACE(level);
    for (int i = 0; i < 600; ++i) step(level);  // a steady drone, then near silence
    EXPECT_EQ(sync.offset_secs(), 0.0);
  }
  // Quiet but moving: the mean stays under 0.08.
  for (int i = 0; i < 600; ++i) step([&](double p) { return 0.02f + 0.03f * window_weight(track.windows, p); });
  EXPECT_EQ(sync.offset_secs(), 0.0);
}

TEST_F(SmartSync, NoEstimateBeforeEightyFramesAndTheTimerRestartsAllTheSame) {
  // The first call tries at once (one frame); then every 1.2 s: 25, 49, 73 frames are too few, and
  // the 80th frame alone does not bring the estimate forward. The one at 97 frames moves.
  for (int call = 1; call <= 96; ++call) {
    step_shifted(1.0);
    ASSERT_EQ(sync.offset_secs(), 0.0) << call;
  }
  step_shifted(1.0);
  EXPECT_NEAR(sync.offset_secs(), 0.55, 1e-9);
}

TEST_F(SmartSync, AJumpOfMoreThanThreeSecondsEmptiesTheFrames) {
  for (int i = 0; i < 50; ++i) step(0.3f);
  EXPECT_EQ(sync.frame_count(), 50u);
  position += 2.9;  // with the step's 0.05: 2.95 s on, still the same stretch
  step(0.3f);
  EXPECT_EQ(sync.frame_count(), 51u);
  position += 3.0;  // 3.05: a seek
  step(0.3f);
  EXPECT_EQ(sync.frame_count(), 1u);
  EXPECT_DOUBLE_EQ(sync.last_position(), position);
}

TEST_F(SmartSync, TakesOnlyNewAndFreshFrames) {
  step(0.3f);
  ASSERT_EQ(sync.frame_count(), 1u);
  // No new frame: nothing taken, however often the tick calls.
  sync.update_smart_lyrics(key, true, position, std::span<const LyricLine>(track.lines), false);
  EXPECT_EQ(sync.frame_count(), 1u);
  // A frame 250 ms old is stale (and its number is used up); 249 ms is fresh.
  audio->publish({clock->now(), 0.3f, 0});
  clock->advance(milliseconds(250));
  sync.update_smart_lyrics(key, true, position, std::span<const LyricLine>(track.lines), false);
  clock->advance(milliseconds(1));
  sync.update_smart_lyrics(key, true, position, std::span<const LyricLine>(track.lines), false);
  EXPECT_EQ(sync.frame_count(), 1u);
  audio->publish({clock->now() - milliseconds(249), 0.3f, 0});
  sync.update_smart_lyrics(key, true, position, std::span<const LyricLine>(track.lines), false);
  EXPECT_EQ(sync.frame_count(), 2u);
  // A stamp in the future counts as fresh; energy and onset are kept within 0..1.
  audio->publish({clock->now() + milliseconds(500), 1.7f, -0.4f});
  sync.update_smart_lyrics(key, true, position, std::span<const LyricLine>(track.lines), false);
  ASSERT_EQ(sync.frame_count(), 3u);
  EXPECT_EQ(sync.frames().back().energy, 1.0f);
  EXPECT_EQ(sync.frames().back().onset, 0.0f);
}

TEST_F(SmartSync, AFrameThatIsNotANumberIsNotTaken) {
  step(0.3f);
  for (const auto& [energy, onset] : {std::pair{std::nanf(""), 0.0f}, std::pair{0.3f, std::nanf("")},
                                      std::pair{std::numeric_limits<float>::infinity(), 0.0f}}) {
    audio->publish({clock->now(), energy, onset});
    sync.update_smart_lyrics(key, true, position, std::span<const LyricLine>(track.lines), false);
  }
  EXPECT_EQ(sync.frame_count(), 1u);
  EXPECT_DOUBLE_EQ(sync.last_position(), position);
}

TEST_F(SmartSync, KeepsTheNewestFourHundredEightyFrames) {
  for (int i = 0; i < 500; ++i) step(0.3f);
  const auto frames = sync.frames();
  ASSERT_EQ(frames.size(), SMART_FRAME_ROOM);
  EXPECT_NEAR(frames.front().position, 10.0 + 21 * 0.05, 1e-6);
  EXPECT_NEAR(frames.back().position, position, 1e-9);
}

TEST_F(SmartSync, FollowsTheTrackAndSwitchesTheCapture) {
  const std::span<const LyricLine> lines(track.lines);
  play(30, 1.0);
  ASSERT_NEAR(sync.offset_secs(), 1.0, 1e-9);
  EXPECT_TRUE(audio->enabled.load());

  // Paused, or the lyrics still looked up: capture off, everything kept.
  const size_t frames = sync.frame_count();
  sync.update_smart_lyrics(key, false, position, lines, false);
  EXPECT_FALSE(audio->enabled.load());
  sync.update_smart_lyrics(key, false, 0, std::nullopt, false);
  EXPECT_FALSE(audio->enabled.load());
  EXPECT_EQ(sync.frame_count(), frames);
  EXPECT_NEAR(sync.offset_secs(), 1.0, 1e-9);

  // The media gone: frames and offset go, the windows stay for the same track's return.
  sync.update_smart_lyrics({}, false, 0, std::nullopt, false);
  EXPECT_EQ(sync.frame_count(), 0u);
  EXPECT_EQ(sync.offset_secs(), 0.0);
  EXPECT_EQ(sync.windows(), track.windows);
  EXPECT_DOUBLE_EQ(sync.last_position(), -1);

  // Back on the offset, then another track: rebuilt from its lines, everything from zero.
  play(30, 1.0);
  ASSERT_NE(sync.offset_secs(), 0.0);
  const std::vector<LyricLine> other = {line(3, "lain"), line(6, "lagu")};
  sync.update_smart_lyrics("lain|orang", true, position, std::span<const LyricLine>(other), false);
  EXPECT_TRUE(audio->enabled.load());
  EXPECT_EQ(sync.key(), "lain|orang");
  EXPECT_EQ(sync.windows().size(), 2u);
  EXPECT_EQ(sync.offset_secs(), 0.0);
  EXPECT_LE(sync.frame_count(), 1u);
}

TEST_F(SmartSync, LinesWithoutWindowsRebuildEveryCallAndNeverEstimate) {
  track.lines = {line(1, "  "), {std::nullopt, "tanpa waktu"}};
  for (int i = 0; i < 200; ++i) step(i % 10 < 5 ? 0.9f : 0.05f);
  EXPECT_TRUE(sync.windows().empty());
  EXPECT_EQ(sync.offset_secs(), 0.0);
  // Rebuilt (and emptied) on each call: never more than the one frame just taken.
  EXPECT_LE(sync.frame_count(), 1u);
}

TEST(ShiftEstimate, TheSecondBestIsCountedInStepsOfTheShift) {
  // The recording sings twice: as the lyrics moved by 0.7 s and by 1.5 s expect. The two shifts
  // are eight steps apart, so each is the other's competitor, however the float difference rounds.
  const Track track;
  std::vector<AudioFrame> frames;
  for (int i = 0; i < 400; ++i) {
    const double p = 20 + i * 0.05;
    frames.push_back(
        {p, 0.05f + 0.3f * window_weight(track.windows, p + 0.7) + 0.3f * window_weight(track.windows, p + 1.5), 0});
  }
  const auto e = estimate_shift(frames, track.windows);
  ASSERT_TRUE(e);
  EXPECT_NEAR(std::fabs(e->best_shift - 1.1), 0.4, 1e-9);
  EXPECT_GT(e->second_score, e->best_score - 0.03);
  EXPECT_LT(e->confidence, SMART_MIN_CONFIDENCE);

  // Too few frames, no windows: no estimate.
  EXPECT_FALSE(estimate_shift(std::span(frames).first(SMART_MIN_FRAMES - 1), track.windows));
  EXPECT_TRUE(estimate_shift(std::span(frames).first(SMART_MIN_FRAMES), track.windows));
  EXPECT_FALSE(estimate_shift(frames, {}));
}

TEST(ShiftEstimate, AFrameThatIsNotANumberGivesNoConfidence) {
  // The estimator never passes such a frame on, but the estimate itself holds: a NaN activity makes
  // every score NaN, and the confidence it gives is 0, below any threshold, rather than NaN.
  const Track track;
  std::vector<AudioFrame> frames;
  for (int i = 0; i < 200; ++i) {
    const double p = 20 + i * 0.05;
    frames.push_back({p, 0.05f + 0.5f * window_weight(track.windows, p + 0.7), 0});
  }
  frames[100].energy = std::nanf("");
  const auto e = estimate_shift(frames, track.windows);
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::isnan(e->best_score));
  EXPECT_EQ(e->confidence, 0.0f);
}

}  // namespace
}  // namespace qn::media
