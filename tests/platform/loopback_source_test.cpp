// The PulseAudio loopback capture against private servers with one null sink each (their own folder
// and socket): one shared by the suite, and one of their own for the tests that need another sink
// format or take the server away. module-sine plays into the sink where a test needs sound.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/linux/loopback_source.h"
#include "support/desktop.h"
#include "support/private_pulse.h"

namespace qn::platform {
namespace {

using std::chrono::steady_clock;

std::unique_ptr<LoopbackSource> source_for(const test::PrivatePulse& pulse) {
  LinuxLoopbackOptions options;
  options.server = pulse.server();
  return make_linux_loopback_source(options);
}

struct Heard {
  uint64_t frames = 0;
  float peak = 0;
  float volume = 0;
};

// Reads packets for `audio` of sound (waiting for them in short real pauses, 10 s at most, scaled).
Heard listen(LoopbackCapture& capture, std::chrono::milliseconds audio) {
  Heard heard;
  const LoopbackFormat f = capture.format();
  const uint64_t wanted = f.rate * static_cast<uint64_t>(audio.count()) / 1000;
  const auto deadline = steady_clock::now() + test::scaled(std::chrono::seconds(10));
  while (heard.frames < wanted && steady_clock::now() < deadline) {
    auto size = capture.next_packet_size();
    if (!size) {
      ADD_FAILURE() << "the capture broke";
      return heard;
    }
    if (*size == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    auto packet = capture.read_packet();
    if (!packet) {
      ADD_FAILURE() << "no packet";
      return heard;
    }
    EXPECT_EQ(packet->frames, *size);
    heard.volume = packet->volume;
    if (!packet->silent) {
      EXPECT_EQ(packet->data.size(), packet->frames * f.channels * sizeof(float));
      for (size_t i = 0; i + sizeof(float) <= packet->data.size(); i += sizeof(float)) {
        float v;
        std::memcpy(&v, packet->data.data() + i, sizeof v);
        heard.peak = std::max(heard.peak, std::fabs(v));
      }
    }
    heard.frames += packet->frames;
    EXPECT_TRUE(capture.release_packet());
  }
  return heard;
}

class LoopbackSourcePulse : public test::PulseSuite {
 protected:
  // The sink's volume in pactl's raw units (65536 = 100 %).
  void set_sink_volume(int raw) {
    ASSERT_EQ(pulse_->pactl({"set-sink-volume", test::PrivatePulse::SINK, std::to_string(raw)}), 0);
  }
};

TEST(LoopbackSourcePulseFormat, RecordsTheDefaultSinkInItsOwnFormat) {
  test::PrivatePulse pulse("rate=44100 channels=1");
  ASSERT_FALSE(pulse.server().empty());
  auto capture = source_for(pulse)->start();
  ASSERT_TRUE(capture);
  EXPECT_EQ((*capture)->format().rate, 44100u);
  EXPECT_EQ((*capture)->format().channels, 1u);
  EXPECT_EQ((*capture)->format().layout, SampleLayout::Float32);

  // Nothing plays: the monitor hears silence.
  const Heard quiet = listen(**capture, std::chrono::milliseconds(200));
  EXPECT_GE(quiet.frames, 44100u / 5);
  EXPECT_LT(quiet.peak, 1e-4f);

  const auto sine = pulse.play_sine(1100);
  ASSERT_TRUE(sine);
  const Heard tone = listen(**capture, std::chrono::milliseconds(600));
  EXPECT_GT(tone.peak, 0.1f);
  EXPECT_LE(tone.peak, 1.0f);
  EXPECT_FLOAT_EQ(tone.volume, 1.0f);
}

TEST_F(LoopbackSourcePulse, TheCaptureIsASourceOutputUntilDropped) {
  const test::PrivatePulse& pulse = *pulse_;
  auto capture = source_for(pulse)->start();
  ASSERT_TRUE(capture);
  const std::string outputs = pulse.pactl_output("list source-outputs");
  EXPECT_NE(outputs.find("application.name = \"quartzNook\""), std::string::npos) << outputs;
  // Recorded from the sink's monitor: the only source output, on the monitor's index.
  const std::string sources = pulse.pactl_output("list short sources");
  const std::string short_outputs = pulse.pactl_output("list short source-outputs");
  const std::string monitor_index = sources.substr(0, sources.find('\t'));
  EXPECT_NE(sources.find(std::string(test::PrivatePulse::SINK) + ".monitor"), std::string::npos);
  EXPECT_EQ(short_outputs.substr(short_outputs.find('\t') + 1, monitor_index.size() + 1), monitor_index + "\t")
      << short_outputs;
  capture->reset();
  // The server forgets a client once it is gone.
  EXPECT_TRUE(test::eventually([&] { return pulse.pactl_output("list short source-outputs").empty(); },
                               std::chrono::seconds(5)));
}

TEST_F(LoopbackSourcePulse, PacketsCarryTheSinksVolumeAsItChanges) {
  set_sink_volume(32768);
  auto capture = source_for(*pulse_)->start();
  ASSERT_TRUE(capture);
  // The linear factor of the sink's volume (PulseAudio's 50 % is 0.5 cubed).
  EXPECT_NEAR(listen(**capture, std::chrono::milliseconds(100)).volume, 0.125f, 1e-3);
  set_sink_volume(52429);  // 80 %
  // The change arrives as an event served by the polls.
  float volume = 0;
  const auto deadline = steady_clock::now() + test::scaled(std::chrono::seconds(5));
  while (std::fabs(volume - 0.512f) > 1e-3f && steady_clock::now() < deadline)
    volume = listen(**capture, std::chrono::milliseconds(50)).volume;
  EXPECT_NEAR(volume, 0.512f, 1e-3);
  set_sink_volume(65536);
}

TEST(LoopbackSourcePulseGone, NoServerAndAServerThatGoesAway) {
  LinuxLoopbackOptions options;
  options.server = "unix:/nonexistent/quartznook/native";
  auto none = make_linux_loopback_source(options)->start();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), LoopbackError::NoServer);

  test::PrivatePulse pulse;
  ASSERT_FALSE(pulse.server().empty());
  auto capture = source_for(pulse)->start();
  ASSERT_TRUE(capture);
  pulse.stop();
  bool failed = false;
  const auto deadline = steady_clock::now() + test::scaled(std::chrono::seconds(5));
  while (!failed && steady_clock::now() < deadline) {
    auto size = (*capture)->next_packet_size();
    if (!size) {
      failed = true;
    } else if (*size > 0) {
      (void)(*capture)->read_packet();
      (void)(*capture)->release_packet();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace qn::platform
