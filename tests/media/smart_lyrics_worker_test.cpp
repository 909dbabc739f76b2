// The capture thread's loop, run on the test's thread: every pause goes through a scripted sleeper
// that moves the test clock (the fake output "plays" on it) and decides when the run ends; and the
// started thread, whose wait for the switch ends on the switch.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "support/desktop.h"

#include "media/smart_lyrics_sync.h"
#include "media/smart_lyrics_worker.h"
#include "platform/fake/fake_loopback_source.h"
#include "support/threads.h"

namespace qn::media {
namespace {

using platform::FakeLoopbackScript;
using platform::LoopbackError;
using std::chrono::milliseconds;

// In the list of pauses: a wait for the switch, which takes no time of its own.
constexpr milliseconds SWITCH_WAIT{-1};

class ScriptedSleeper final : public CaptureSleeper {
 public:
  // Called after the clock moved by each pause (and after each wait for the switch, which does not
  // move it), with the pauses so far; false ends the run.
  using Step = std::function<bool(const std::vector<milliseconds>&)>;
  ScriptedSleeper(TestClock& clock, Step step) : clock_(clock), step_(std::move(step)) {}
  bool sleep_for(milliseconds d) override {
    pauses.push_back(d);
    clock_.advance(d);
    return step_(pauses);
  }
  bool wait_enabled(const SmartLyricsAudio&) override {
    pauses.push_back(SWITCH_WAIT);
    return step_(pauses);
  }
  std::vector<milliseconds> pauses;

 private:
  TestClock& clock_;
  Step step_;
};

struct SmartLyricsWorker : ::testing::Test {
  TestClock clock;
  platform::FakeLoopbackSource source{clock};
  SmartLyricsAudio audio;

  void script(std::function<void(FakeLoopbackScript&)> f) { source.with(f); }
  std::vector<milliseconds> run(ScriptedSleeper::Step step) {
    ScriptedSleeper sleeper(clock, std::move(step));
    run_smart_lyrics_worker(audio, source, clock, sleeper);
    return sleeper.pauses;
  }
  static size_t count(const std::vector<milliseconds>& pauses, milliseconds d) {
    return static_cast<size_t>(std::count(pauses.begin(), pauses.end(), d));
  }
};

TEST_F(SmartLyricsWorker, IdleWaitsForTheSwitchAndStartsTheCaptureTheMomentItTurnsOn) {
  const Instant t0 = clock.now();
  const auto pauses = run([&](const auto& p) {
    if (p.size() == 3) audio.set_enabled(true);  // the third wait ends on the switch
    return p.size() < 4;
  });
  // Nothing but waits while the switch is off: no pause, no start, no time of its own.
  EXPECT_EQ(pauses, (std::vector<milliseconds>{SWITCH_WAIT, SWITCH_WAIT, SWITCH_WAIT, SMART_POLL_PAUSE}));
  // The capture started at the instant the switch turned on, before its first poll.
  EXPECT_EQ(source.starts(), 1);
  EXPECT_EQ(clock.now() - t0, SMART_POLL_PAUSE);
  EXPECT_EQ(audio.frame_seq.load(), 0u);
}

TEST_F(SmartLyricsWorker, TheStartedThreadSleepsOnTheSwitchUntilItChanges) {
  // Real waits: the thread blocks on the switch, and setting it wakes the thread at once.
  class CountingSleeper final : public CaptureSleeper {
   public:
    bool sleep_for(milliseconds d) override {
      ++sleeps;
      if (stop.load()) return false;
      std::this_thread::sleep_for(d);
      return !stop.load();
    }
    bool wait_enabled(const SmartLyricsAudio& a) override {
      ++waits;
      a.wait_enabled();
      return !stop.load();
    }
    std::atomic<int> sleeps{0}, waits{0};
    std::atomic<bool> stop{false};
  } sleeper;
  std::thread worker([&] { run_smart_lyrics_worker(audio, source, clock, sleeper); });
  ASSERT_TRUE(test::eventually([&] { return sleeper.waits.load() == 1; }));
  audio.set_enabled(false);  // the same value again: no wake, no work
  EXPECT_EQ(sleeper.sleeps.load(), 0) << "an idle thread must not wake on a timer";
  audio.set_enabled(true);
  EXPECT_TRUE(test::eventually([&] { return source.starts() == 1; }));
  EXPECT_EQ(sleeper.waits.load(), 1);
  sleeper.stop = true;
  worker.join();
}

TEST_F(SmartLyricsWorker, CapturingPublishesAFrameEveryFiftyMillisecondsOfSound) {
  script([](FakeLoopbackScript& s) { s.generator = platform::sine_generator(1100, 0.5f, 48000); });
  audio.enabled = true;
  const Instant t0 = clock.now();
  // One second of polls.
  const auto pauses = run([](const auto& p) { return p.size() < 40; });
  EXPECT_EQ(count(pauses, SMART_POLL_PAUSE), 40u);
  EXPECT_EQ(source.starts(), 1);
  // 40 polls of 25 ms, the last one not drained: 1 s less one poll of sound.
  EXPECT_EQ(audio.frame_seq.load(), 19u);
  const auto frame = audio.last_frame();
  ASSERT_TRUE(frame);
  EXPECT_FLOAT_EQ(frame->energy, 1.0f);
  // The 95th packet of 10 ms closed it, drained by the poll at 950 ms.
  EXPECT_EQ(frame->updated_at, t0 + milliseconds(950));
}

TEST_F(SmartLyricsWorker, SwitchingOffStopsAtTheNextEmptyPollAndKeepsTheFrames) {
  audio.enabled = true;
  const auto pauses = run([&](const auto& p) {
    if (p.size() == 8) audio.enabled = false;  // set during the poll's pause
    return p.size() < 12;
  });
  EXPECT_EQ(source.running_sessions(), 0);
  EXPECT_EQ(count(pauses, SMART_POLL_PAUSE), 8u);
  EXPECT_EQ(count(pauses, SWITCH_WAIT), 4u);
  // The eighth poll still drained what had played: 200 ms of sound, four frames.
  EXPECT_EQ(audio.frame_seq.load(), 4u);

  // Back on: a new session, and the count goes on from where it was.
  audio.enabled = true;
  run([](const auto& p) { return p.size() < 4; });
  EXPECT_EQ(source.starts(), 2);
  EXPECT_EQ(audio.frame_seq.load(), 5u);
}

TEST_F(SmartLyricsWorker, AFailedStartIsTriedAgainEveryTwoSeconds) {
  script([](FakeLoopbackScript& s) { s.start_error = LoopbackError::NoServer; });
  audio.enabled = true;
  const auto pauses = run([&](const auto& p) {
    if (p.size() == 3) script([](FakeLoopbackScript& s) { s.start_error.reset(); });
    return p.size() < 5;
  });
  ASSERT_GE(pauses.size(), 4u);
  EXPECT_EQ(pauses[0], SMART_RETRY_PAUSE);
  EXPECT_EQ(pauses[1], SMART_RETRY_PAUSE);
  EXPECT_EQ(pauses[2], SMART_RETRY_PAUSE);
  EXPECT_EQ(pauses[3], SMART_POLL_PAUSE);  // the fourth start worked
  EXPECT_EQ(source.starts(), 4);
  EXPECT_EQ(audio.frame_seq.load(), 0u) << "nothing is published for a failure";
}

TEST_F(SmartLyricsWorker, ABrokenCaptureIsDroppedAndStartedAgainAfterTwoSeconds) {
  script([](FakeLoopbackScript& s) { s.fail_after_packets = 10; });
  audio.enabled = true;
  const auto pauses = run([&](const auto& p) {
    if (p.size() == 5) {
      EXPECT_EQ(source.running_sessions(), 0);  // dropped before the pause
    }
    return p.size() < 6;
  });
  // The fourth poll drains the tenth packet of 10 ms and then finds the capture broken.
  EXPECT_EQ((std::vector<milliseconds>(pauses.begin(), pauses.begin() + 6)),
            (std::vector<milliseconds>{SMART_POLL_PAUSE, SMART_POLL_PAUSE, SMART_POLL_PAUSE, SMART_POLL_PAUSE,
                                       SMART_RETRY_PAUSE, SMART_POLL_PAUSE}));
  EXPECT_EQ(source.starts(), 2);
  EXPECT_EQ(audio.frame_seq.load(), 2u);
}

TEST_F(SmartLyricsWorker, StartedThreadGivesAnEstimatorWithTheSwitchOff) {
  // The program's start: a record, a detached thread, the overlay's estimator on the same record.
  auto shared_clock = std::make_shared<TestClock>();
  auto sync = start_smart_lyrics(std::make_unique<platform::FakeLoopbackSource>(*shared_clock), shared_clock);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->offset_secs(), 0.0);
  auto* estimator = dynamic_cast<SmartLyricsEstimator*>(sync.get());
  ASSERT_NE(estimator, nullptr);
  EXPECT_FALSE(estimator->audio().enabled.load());
}

TEST_F(SmartLyricsWorker, ACaptureThreadThatCannotStartGivesTheAbsentSync) {
  const int code = test::without_new_threads([] {
    auto shared_clock = std::make_shared<TestClock>();
    auto sync = start_smart_lyrics(std::make_unique<platform::FakeLoopbackSource>(*shared_clock), shared_clock);
    return dynamic_cast<AbsentSmartLyrics*>(sync.get()) != nullptr ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn::media
