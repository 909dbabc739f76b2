#pragma once
// Whether the notch shows, tucks itself up (peek) or hides. Hiding is for a game, a full-screen
// video or a presentation; peek is for a web browser whose tab strip lies under the notch, so the
// tabs stay clickable. The desktop queries behind the verdict are slow, so a worker thread
// ("quartzNook visibility") recomputes it about three times a second from inputs the overlay
// publishes every tick; the overlay reads the latest verdict and never waits for the worker.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/desktop_probe.h"

namespace qn::notch {

// The worker's inputs, written by the overlay and copied by the worker.
struct VisibilityShared {
  platform::ScreenRect monitor;         // the primary monitor as the overlay last measured it
  platform::WindowId notch_window = 0;  // 0 until the notch window exists
  uint32_t half_width = 72;             // half the notch's width, 48..220
  bool hide_in_games = true;
  bool browser_peek = true;
  bool operator==(const VisibilityShared&) const = default;
};

enum class VisibilityVerdict : uint8_t {
  Shown = 0,   // normal display
  Peek = 1,    // a browser tab strip lies under the notch: the collapsed notch tucks away
  Hidden = 2,  // something owns the whole screen: the notch window hides
};

// Any byte other than 1 and 2 reads as Shown.
VisibilityVerdict verdict_from_byte(uint8_t value);

// The three values the overlay and the worker share: the inputs behind a mutex, the verdict cell
// and the stop flag.
class VisibilityLink {
 public:
  // Overlay side. Writes the inputs unless the worker holds the lock right now; never waits.
  bool try_publish(const VisibilityShared& inputs);
  // Overlay side, both options off: writes false into the two option fields, under the same
  // non-waiting lock attempt.
  bool try_publish_options_off();
  VisibilityVerdict verdict() const;
  void store_verdict(VisibilityVerdict verdict);
  void request_stop();

  // Worker side.
  VisibilityShared copy_inputs() const;
  bool stop_requested() const;

 private:
  mutable std::mutex mutex_;
  VisibilityShared inputs_;
  std::atomic<uint8_t> verdict_{0};
  std::atomic<bool> stop_{false};
};

// The tick's half width: ceil(max(content_width, width) / 2), a NaN width counting as
// content_width, clamped to [48, 220].
uint32_t visibility_half_width(float content_width, float width);

// The tick's publication. With both options off it stores Shown itself and returns Shown (the
// worker may have published Peek before the options went off); otherwise it publishes the
// inputs (skipped when the worker holds the lock) and returns the worker's latest verdict.
VisibilityVerdict publish_visibility(VisibilityLink& link, const VisibilityShared& inputs);

// The verdict from a copy of the inputs, asking the probe; own_process_id is this program's.
VisibilityVerdict compute_visibility_verdict(const VisibilityShared& inputs, platform::DesktopProbe& probe,
                                             uint32_t own_process_id);

// The browser peek on its own: Peek when a tab, or a small control of the tab strip, of the
// foreground browser lies under one of the five probe points.
VisibilityVerdict browser_peek_verdict(const VisibilityShared& inputs, platform::DesktopProbe& probe,
                                       uint32_t own_process_id);

// The image names of the web browsers, compared ignoring ASCII letter case.
bool is_browser_image(std::string_view image_name);

// The five probe points for a browser window, in the order they are tried: just left of the
// notch, inside its left half, the centre, inside its right half, just right of it.
std::array<platform::ScreenPoint, 5> peek_probe_points(const platform::ScreenRect& monitor,
                                                       const platform::ScreenRect& browser_window,
                                                       uint32_t half_width);

inline constexpr std::chrono::milliseconds VISIBILITY_PASS_PAUSE{320};

// How the worker pauses between passes. wake() ends the current pause and any later one at once;
// it is how a stop reaches a sleeping worker.
class PassSleeper {
 public:
  virtual ~PassSleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  virtual void wake() = 0;
};

// Sleeps on the monotonic clock.
class SteadyPassSleeper final : public PassSleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
  void wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// The body of "quartzNook visibility": pass after pass (stop test, copy the inputs, begin the
// probe's pass, verdict, store, pause) until the stop flag is found set at the start of a pass.
void run_visibility_worker(VisibilityLink& link, platform::DesktopProbe& probe, PassSleeper& sleeper);

// The running worker thread with what it uses. The thread shares the link, the probe and the
// sleeper, so it may outlive this object. stop() sets the stop flag, wakes the worker and waits for
// it to end (within one pass). Dropping the object sets the flag and wakes the worker without
// waiting: the overlay's quit must not hang on a probe that is stuck in a call to the desktop, so the
// thread is detached, as every worker thread is, and ends on its own or with the process.
class VisibilityWorker {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<VisibilityWorker>, std::error_code> start(
      std::shared_ptr<VisibilityLink> link, std::unique_ptr<platform::DesktopProbe> probe,
      std::unique_ptr<PassSleeper> sleeper = std::make_unique<SteadyPassSleeper>());
  ~VisibilityWorker();
  VisibilityWorker(const VisibilityWorker&) = delete;
  VisibilityWorker& operator=(const VisibilityWorker&) = delete;
  void stop();

 private:
  VisibilityWorker() = default;
  std::shared_ptr<VisibilityLink> link_;
  std::shared_ptr<platform::DesktopProbe> probe_;
  std::shared_ptr<PassSleeper> sleeper_;
  std::thread thread_;
};

}  // namespace qn::notch
