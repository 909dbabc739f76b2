// Smart lyrics from the sound to the lines shown: the capture loop reads a scripted float output on a
// test clock, the analyser makes its frames, and after every poll an overlay frame hands them to the
// estimator and asks the lyric display which line is sung. The recording sings each line in the
// vocal band exactly when the lyrics say, so the smart offset must stay 0 and every line must come up
// at its time less the configured 0.45 s and the 0.22 s look-ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "media/lyric_display.h"
#include "media/smart_lyrics_sync.h"
#include "media/smart_lyrics_worker.h"
#include "platform/fake/fake_loopback_source.h"

namespace qn::media {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t RATE = 48000;
constexpr float CONFIGURED_OFFSET = 0.45f;
constexpr double SHOWN_EARLY = 0.45 + LYRIC_LOOK_AHEAD_SECS;  // 0.67 s
constexpr double RUN_SECS = 40;

// Lines 1.7 to 4.1 s apart, two to four words, each led by a word of its own.
std::vector<LyricLine> track_lines() {
  const double gaps[] = {3.1, 2.4, 4.1, 1.7, 2.9, 3.6, 2.2, 3.3, 1.9, 4.0, 2.6, 3.0, 2.1, 3.8};
  std::vector<LyricLine> lines;
  double t = 2.0;
  for (size_t i = 0; i < std::size(gaps) + 1; ++i) {
    std::string text = "baris" + std::to_string(i);
    for (size_t w = 0; w < 1 + i % 3; ++w) text += " la";
    lines.push_back({t, text});
    if (i < std::size(gaps)) t += gaps[i];
  }
  return lines;
}

// Runs RUN_SECS of the track, the capture's output being `sample` (track time in seconds → value);
// gives, for each line, the position at which it was first shown.
std::map<std::string, double> shown_at(const std::vector<LyricLine>& lines, const std::function<float(double)>& sample) {
  auto clock = std::make_shared<TestClock>();
  platform::FakeLoopbackSource source(*clock);
  source.with([&](platform::FakeLoopbackScript& s) {
    s.format = {RATE, 2, platform::SampleLayout::Float32};
    s.packet_frames = RATE / 100;
    s.generator = [&sample](uint64_t frame, uint32_t) { return sample(static_cast<double>(frame) / RATE); };
  });
  auto audio = std::make_shared<SmartLyricsAudio>();
  SmartLyricsEstimator sync(audio, clock);
  const LyricsResult lyrics{lines, true, false};
  // The track starts playing as the capture does; the tick reads the position it has reached.
  const Instant start = clock->now();
  MediaState media;
  media.has_session = media.playing = true;
  media.title = "Lagu";
  media.duration = 200;
  media.updated_at = start;

  std::map<std::string, double> first_shown;
  // One overlay frame after every pause of the capture thread.
  class Frames final : public CaptureSleeper {
   public:
    Frames(TestClock& c, std::function<bool()> frame) : clock_(c), frame_(std::move(frame)) {}
    bool sleep_for(milliseconds d) override {
      clock_.advance(d);
      return frame_();
    }
    bool wait_enabled(const SmartLyricsAudio&) override { return frame_(); }

   private:
    TestClock& clock_;
    std::function<bool()> frame_;
  } frames(*clock, [&] {
    const Instant now = clock->now();
    const double position = media_position(media, now);
    sync.update_smart_lyrics("lagu|", true, position, std::span<const LyricLine>(lines), false);
    const double t = lyric_clock(media, now, CONFIGURED_OFFSET, sync.offset_secs());
    if (auto row = lyric_display_at(lyrics, media.duration, t); row && !row->words.empty())
      first_shown.try_emplace(row->words.front(), position);
    return position < RUN_SECS;
  });
  audio->set_enabled(true);
  run_smart_lyrics_worker(*audio, source, *clock, frames);
  return first_shown;
}

TEST(SmartLyricsPipeline, ANonFiniteSampleLeavesAnAlignedTrackOnTime) {
  const std::vector<LyricLine> lines = track_lines();
  const std::vector<LineWindow> windows = build_line_windows(lines);
  // A tone at the vocal band's centre while a line's window expects singing, a faint hum between.
  auto singing = [&](double t) {
    const double tone = std::sin(2 * std::numbers::pi * 1100 * t);
    return static_cast<float>((window_weight(windows, t) > 0 ? 0.5 : 0.002) * tone);
  };
  const struct {
    const char* name;
    float value;
  } cases[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
               {"+inf", std::numeric_limits<float>::infinity()},
               {"-inf", -std::numeric_limits<float>::infinity()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One sample frame at 10 s holds the value on both channels.
    const uint64_t bad_frame = 10 * RATE;
    const auto shown = shown_at(lines, [&](double t) {
      return static_cast<uint64_t>(std::llround(t * RATE)) == bad_frame ? c.value : singing(t);
    });
    for (const LyricLine& line : lines) {
      const std::string first_word = line.text.substr(0, line.text.find(' '));
      if (*line.time - SHOWN_EARLY >= RUN_SECS) continue;
      const auto it = shown.find(first_word);
      ASSERT_NE(it, shown.end()) << first_word << " never shown";
      // Overlay frames are 25 ms apart: the first one at or after the line's moment shows it.
      EXPECT_GE(it->second, *line.time - SHOWN_EARLY - 1e-9) << first_word;
      EXPECT_LT(it->second, *line.time - SHOWN_EARLY + 0.03) << first_word;
    }
  }
}

}  // namespace
}  // namespace qn::media
