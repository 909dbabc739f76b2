/*
 * Records sound in sessions and turns it into timestamped frames for the estimator.
 * run_smart_lyrics_worker is the outer loop: it waits for the switch, starts a capture and hands
 * it to capture_session, whose SessionEnd decides whether to wait, pause or leave. Sound travels
 * from packet to analyser to the shared record that start_smart_lyrics gives to both the thread
 * and the estimator.
 */
#include "media/smart_lyrics_worker.h"

#include <thread>

#include "base/thread.h"
#include "media/smart_lyrics_analyser.h"
#include "media/smart_lyrics_sync.h"

namespace qn::media {
namespace {

enum class SessionEnd : uint8_t { Disabled, Failed, Stopped };

// One capture session from a successful start to the switch turning off or a failure.
SessionEnd capture_session(SmartLyricsAudio& audio, platform::LoopbackCapture& capture, const Clock& clock,
                           CaptureSleeper& sleeper) {
  // Made anew for each session, so it fits this capture's format and carries no sound over from an
  // earlier one.
  SmartLyricsAnalyser analyser(capture.format());
  while (audio.enabled.load()) {
    if (!sleeper.sleep_for(SMART_POLL_PAUSE)) return SessionEnd::Stopped;
    // Every waiting packet, whole; the switch is looked at only once none waits.
    for (;;) {
      const auto size = capture.next_packet_size();
      if (!size) return SessionEnd::Failed;
      if (*size == 0) break;
      const auto packet = capture.read_packet();
      if (!packet) return SessionEnd::Failed;
      analyser.add_packet(*packet);
      if (!capture.release_packet()) return SessionEnd::Failed;
      if (analyser.frame_ready()) {
        const AnalysisFrame frame = analyser.take_frame();
        audio.publish({clock.now(), frame.energy, frame.onset});
      }
    }
  }
  return SessionEnd::Disabled;
}

}  // namespace

bool SteadyCaptureSleeper::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
  return true;
}

bool SteadyCaptureSleeper::wait_enabled(const SmartLyricsAudio& audio) {
  audio.wait_enabled();
  return true;
}

void run_smart_lyrics_worker(SmartLyricsAudio& audio, platform::LoopbackSource& source, const Clock& clock,
                             CaptureSleeper& sleeper) {
  for (;;) {
    if (!audio.enabled.load()) {
      // The switch is read again after the wait, as it may have gone off meanwhile.
      if (!sleeper.wait_enabled(audio)) return;
      continue;
    }
    // Stands when the source does not start, so that case takes the same retry pause as a broken
    // session.
    SessionEnd end = SessionEnd::Failed;
    if (auto capture = source.start()) {
      end = capture_session(audio, **capture, clock, sleeper);
      // Dropping the session stops the recording.
    }
    if (end == SessionEnd::Stopped) return;
    if (end == SessionEnd::Failed && !sleeper.sleep_for(SMART_RETRY_PAUSE)) return;
  }
}

std::unique_ptr<SmartLyricsSync> start_smart_lyrics(std::unique_ptr<platform::LoopbackSource> source,
                                                    std::shared_ptr<const Clock> clock) {
  auto audio = std::make_shared<SmartLyricsAudio>();
  if (source) {
    // The thread is never joined, so its body owns the source and shares the record and the clock,
    // keeping them alive whatever becomes of the estimator.
    auto body = [audio, source = std::move(source), clock] {
      SteadyCaptureSleeper sleeper;
      run_smart_lyrics_worker(*audio, *source, *clock, sleeper);
    };
    if (!spawn_detached(std::string(SMART_LYRICS_THREAD_NAME), std::move(body))) {
      return std::make_unique<AbsentSmartLyrics>();
    }
  }
  return std::make_unique<SmartLyricsEstimator>(std::move(audio), std::move(clock));
}

}  // namespace qn::media
