// media_position: the snapshot's position carried to the moment of reading.
#include "media/media_state.h"

#include <gtest/gtest.h>

namespace qn::media {
namespace {

using namespace std::chrono_literals;

TEST(MediaPosition, Table) {
  // An hour above zero, so the row read 2 s before updated_at still has a positive time.
  const Instant t0{std::chrono::hours(1)};
  struct Case {
    const char* name;
    double position, duration;
    bool playing, stalled;
    std::chrono::milliseconds since;  // from updated_at to the reading
    double expected;
  };
  // With 199 s and 5 s elapsed the sum is 204: a duration of 200 cuts it to 200, while a duration
  // of 0 means unknown and leaves 204.
  const Case cases[] = {
      {"playing moves on", 10, 200, true, false, 1500ms, 11.5},
      {"paused stays", 10, 200, false, false, 1500ms, 10},
      {"stalled stays", 10, 200, true, true, 1500ms, 10},
      {"an updated_at in the future adds nothing", 10, 200, true, false, -2000ms, 10},
      {"clamped to the duration", 199, 200, true, false, 5000ms, 200},
      {"no duration: not clamped from above", 199, 0, true, false, 5000ms, 204},
      {"never negative", -3, 0, false, false, 0ms, 0},
      {"never negative with a duration", -3, 200, false, false, 0ms, 0},
  };
  for (const auto& c : cases) {
    MediaState m;
    m.position = c.position;
    m.duration = c.duration;
    m.playing = c.playing;
    m.audio_stalled = c.stalled;
    m.updated_at = t0;
    // The row's name goes into the failure message, as all rows share this line.
    EXPECT_NEAR(media_position(m, t0 + c.since), c.expected, 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace qn::media
