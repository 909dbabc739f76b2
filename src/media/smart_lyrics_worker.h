#pragma once
// The capture thread "quartzNook smart-lyrics": while the estimator wants it (`enabled`), it records
// what the default output plays, analyses it and publishes a frame every 50 ms of sound into the
// shared SmartLyricsAudio. Idle it waits for the switch to turn on, and nothing else; capturing it
// polls the recording every 25 ms and drains every waiting packet; a capture that cannot start or
// breaks is tried again after 2 s. It runs until the process ends and reports nothing.
#include <chrono>
#include <memory>

#include "base/clock.h"
#include "media/lyrics.h"
#include "media/smart_lyrics_audio.h"
#include "platform/loopback_source.h"

namespace qn::media {

inline constexpr const char* SMART_LYRICS_THREAD_NAME = "quartzNook smart-lyrics";
inline constexpr std::chrono::milliseconds SMART_POLL_PAUSE{25};
inline constexpr std::chrono::milliseconds SMART_RETRY_PAUSE{2000};

// The thread's pauses and its wait for the switch. The program's sleeps on the monotonic clock,
// waits on the switch itself and never asks the thread to end; a test's advances its clock and may
// end the run.
class CaptureSleeper {
 public:
  virtual ~CaptureSleeper() = default;
  // False: the thread ends (tests only).
  virtual bool sleep_for(std::chrono::milliseconds duration) = 0;
  // Returns once the switch is on (or, false, when the thread is to end: tests only).
  virtual bool wait_enabled(const SmartLyricsAudio& audio) = 0;
};

class SteadyCaptureSleeper final : public CaptureSleeper {
 public:
  bool sleep_for(std::chrono::milliseconds duration) override;
  bool wait_enabled(const SmartLyricsAudio& audio) override;
};

// The thread body. Frames are stamped with `clock`, which must be the estimator's.
void run_smart_lyrics_worker(SmartLyricsAudio& audio, platform::LoopbackSource& source, const Clock& clock,
                             CaptureSleeper& sleeper);

// Creates the shared record, starts the capture thread on it (detached: the overlay never waits
// for it) and gives the overlay the estimator reading it. A thread that cannot start gives
// AbsentSmartLyrics (the smart offset stays 0).
std::unique_ptr<SmartLyricsSync> start_smart_lyrics(std::unique_ptr<platform::LoopbackSource> source,
                                                    std::shared_ptr<const Clock> clock);

}  // namespace qn::media
