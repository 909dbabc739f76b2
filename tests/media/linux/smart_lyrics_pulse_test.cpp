// The capture thread on a private PulseAudio server: a tone at the vocal band's centre played into
// the null sink is heard as full energy, also with the sink's volume turned far down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/smart_lyrics_worker.h"
#include "platform/linux/loopback_source.h"
#include "support/deadline.h"
#include "support/private_pulse.h"

namespace qn::media {
namespace {

using std::chrono::steady_clock;

// Real pauses, until the test says stop.
class StoppableSleeper final : public CaptureSleeper {
 public:
  bool sleep_for(std::chrono::milliseconds d) override {
    if (stop.load()) return false;
    std::this_thread::sleep_for(d);
    return !stop.load();
  }
  // The switch stays on for the whole run.
  bool wait_enabled(const SmartLyricsAudio&) override { return !stop.load(); }
  std::atomic<bool> stop{false};
};

// Runs the capture thread until `frames` frames came (20 s at most, scaled); the last one.
std::optional<SmartLyricsFrame> capture_frames(const test::PrivatePulse& pulse, uint64_t frames) {
  platform::LinuxLoopbackOptions options;
  options.server = pulse.server();
  auto source = platform::make_linux_loopback_source(options);
  SmartLyricsAudio audio;
  audio.enabled = true;
  StoppableSleeper sleeper;
  std::thread worker([&] { run_smart_lyrics_worker(audio, *source, system_clock(), sleeper); });
  const auto deadline = steady_clock::now() + test::scaled(std::chrono::seconds(20));
  while (audio.frame_seq.load() < frames && steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sleeper.stop = true;
  worker.join();
  if (audio.frame_seq.load() < frames) return std::nullopt;
  return audio.last_frame();
}

// One server for the suite; each test plays its own tone.
class SmartLyricsPulse : public test::PulseSuite {
 protected:
  void SetUp() override {
    PulseSuite::SetUp();
    if (HasFatalFailure()) return;
    tone_ = pulse_->play_sine(1100);
    ASSERT_TRUE(tone_);
  }
  void TearDown() override {
    if (tone_) pulse_->unload_module(*tone_);
    (void)pulse_->pactl({"set-sink-volume", test::PrivatePulse::SINK, "65536"});
  }
  std::optional<std::string> tone_;
};

TEST_F(SmartLyricsPulse, AToneAtTheBandCentreIsFullEnergy) {
  const auto frame = capture_frames(*pulse_, 30);
  ASSERT_TRUE(frame);
  EXPECT_GT(frame->energy, 0.9f);
}

TEST_F(SmartLyricsPulse, ALoweredVolumeIsNotTakenForQuiet) {
  // At 10 % the monitor hears the tone at a thousandth of its level, under the noise floor, unless
  // the capture undoes the volume.
  ASSERT_EQ(pulse_->pactl({"set-sink-volume", test::PrivatePulse::SINK, "6554"}), 0);
  const auto frame = capture_frames(*pulse_, 30);
  ASSERT_TRUE(frame);
  EXPECT_GT(frame->energy, 0.9f);
}

}  // namespace
}  // namespace qn::media
