/*
 * Decides from desktop queries whether the notch is shown, tucked away or hidden, and carries that
 * answer from a worker thread to the overlay. The overlay's tick hands its inputs to a
 * mutex-guarded link with a try-lock and reads the latest verdict from an atomic byte. The worker
 * loop copies those inputs, judges them with no lock held, stores the verdict and pauses. The
 * full-screen test comes first and the browser test is its fallback, so hiding wins over peeking.
 * Shutdown sets the stop flag first and then wakes the sleeper.
 */
#include "notch/visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ascii.h"
#include "base/thread.h"

namespace qn::notch {
namespace {

using platform::ElementKind;
using platform::NotificationState;
using platform::ScreenPoint;
using platform::ScreenRect;

constexpr std::string_view BROWSER_IMAGES[] = {
    "zen.exe",     "arc.exe",     "opera.exe",   "brave.exe",   "msedge.exe",
    "chrome.exe",  "vivaldi.exe", "thorium.exe", "firefox.exe", "waterfox.exe",
};

// The taskbars and the desktop cover the monitor too, but never mean "hide".
constexpr std::string_view SHELL_CLASSES[] = {"Shell_SecondaryTrayWnd", "Shell_TrayWnd", "Progman", "WorkerW"};

// Saturates instead of wrapping, so a probe point computed in 64 bits from extreme coordinates
// stays at the edge of the range.
int32_t to_i32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Kinds of small tab-strip controls (new-tab button, favicon, title text...) that count like a
// tab when their bounds are tab-sized.
bool is_tab_strip_control(ElementKind kind) {
  // TabItem is absent because browser_peek_verdict accepts it, whatever its bounds, before asking
  // here.
  switch (kind) {
    case ElementKind::Button:
    case ElementKind::Edit:
    case ElementKind::Hyperlink:
    case ElementKind::Image:
    case ElementKind::ListItem:
    case ElementKind::MenuItem:
    case ElementKind::Text:
    case ElementKind::Custom:
      return true;
    default:
      return false;
  }
}

}  // namespace

VisibilityVerdict verdict_from_byte(uint8_t value) {
  switch (value) {
    case 1:
      return VisibilityVerdict::Peek;
    case 2:
      return VisibilityVerdict::Hidden;
    default:
      return VisibilityVerdict::Shown;
  }
}

// A missed lock loses nothing lasting: the whole struct is written again at the next tick that
// gets the lock.
bool VisibilityLink::try_publish(const VisibilityShared& inputs) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  inputs_ = inputs;
  return true;
}

bool VisibilityLink::try_publish_options_off() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  inputs_.hide_in_games = false;
  inputs_.browser_peek = false;
  return true;
}

// Relaxed order is enough because the byte is the whole message; no other data is read on the
// strength of it.
VisibilityVerdict VisibilityLink::verdict() const {
  return verdict_from_byte(verdict_.load(std::memory_order_relaxed));
}

void VisibilityLink::store_verdict(VisibilityVerdict verdict) {
  verdict_.store(static_cast<uint8_t>(verdict), std::memory_order_relaxed);
}

void VisibilityLink::request_stop() { stop_.store(true, std::memory_order_relaxed); }

// Returns a copy so that the slow probe calls run without the lock; the overlay's try-lock then
// competes only with this short copy.
VisibilityShared VisibilityLink::copy_inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

bool VisibilityLink::stop_requested() const { return stop_.load(std::memory_order_relaxed); }

uint32_t visibility_half_width(float content_width, float width) {
  float w = std::isnan(width) ? content_width : std::max(content_width, width);
  float half = std::ceil(w / 2.0f);
  // Written as a negated >= so that NaN, which fails every comparison, lands here and never
  // reaches the integer cast. For example, widths 150 and 181 give 90.5, rounded up to 91.
  if (!(half >= 48.0f)) return 48;  // also a NaN content width
  if (half > 220.0f) return 220;
  return static_cast<uint32_t>(half);
}

VisibilityVerdict publish_visibility(VisibilityLink& link, const VisibilityShared& inputs) {
  if (!inputs.hide_in_games && !inputs.browser_peek) {
    // The result can be ignored: if the lock was taken, the worker keeps the old options for now,
    // but Shown is returned here regardless and the next tick tries again.
    link.try_publish_options_off();
    link.store_verdict(VisibilityVerdict::Shown);
    return VisibilityVerdict::Shown;
  }
  link.try_publish(inputs);
  // This verdict may still stem from earlier inputs; a change published now shows only after the
  // worker's next pass.
  return link.verdict();
}

bool is_browser_image(std::string_view image_name) {
  return std::any_of(std::begin(BROWSER_IMAGES), std::end(BROWSER_IMAGES),
                     [&](std::string_view b) { return ascii_iequal(b, image_name); });
}

std::array<ScreenPoint, 5> peek_probe_points(const ScreenRect& monitor, const ScreenRect& browser_window,
                                             uint32_t half_width) {
  // Summed in 64 bits because left + right can overflow 32. A monitor spanning 0 to 1920 with
  // half_width 72 gives x = 882, 919, 960, 1001 and 1038; a window top of -8 on a monitor top of 0
  // gives y = 16.
  const int64_t cx = (static_cast<int64_t>(monitor.left) + monitor.right) / 2;
  const int64_t h = half_width;
  const int32_t y = to_i32(static_cast<int64_t>(std::max(browser_window.top, monitor.top)) + 16);
  return {{
      {to_i32(cx - h - 6), y},
      {to_i32(cx - (h + 10) / 2), y},
      {to_i32(cx), y},
      {to_i32(cx + (h + 10) / 2), y},
      {to_i32(cx + h + 6), y},
  }};
}

VisibilityVerdict browser_peek_verdict(const VisibilityShared& inputs, platform::DesktopProbe& probe,
                                       uint32_t own_process_id) {
  const platform::WindowId window = probe.foreground_window();
  if (window == 0 || window == inputs.notch_window) return VisibilityVerdict::Shown;
  const uint32_t pid = probe.window_process_id(window);
  if (pid == 0) return VisibilityVerdict::Shown;
  // A process that cannot be inspected is never taken for a browser.
  const auto image = probe.process_image_name(pid);
  if (!image || image->empty() || !is_browser_image(*image)) return VisibilityVerdict::Shown;
  const auto rect = probe.window_rect(window);
  if (!rect || !probe.can_probe_elements()) return VisibilityVerdict::Shown;

  const ScreenRect& m = inputs.monitor;
  const int64_t cx = (static_cast<int64_t>(m.left) + m.right) / 2;
  // With the monitor's top at 0, a browser whose top is at 20 still qualifies and one at 21 does
  // not.
  if (static_cast<int64_t>(rect->top) > static_cast<int64_t>(m.top) + 20) return VisibilityVerdict::Shown;
  // The window must span the monitor's centre line, which also rules out a browser lying wholly on
  // a monitor to the side.
  if (!(rect->left < cx && cx < rect->right)) return VisibilityVerdict::Shown;

  const uint32_t browser_pid = probe.window_process_id(window);
  for (const ScreenPoint& point : peek_probe_points(m, *rect, inputs.half_width)) {
    const auto element = probe.element_at(point);
    if (!element) continue;
    if (element->process_id) {
      // The notch itself, or another program's window over the browser.
      if (*element->process_id == own_process_id) continue;
      // When the browser's process id reads 0 this comparison is skipped, and the element is
      // judged by kind and bounds alone.
      if (browser_pid != 0 && *element->process_id != browser_pid) continue;
    }
    if (!element->kind) continue;
    if (*element->kind == ElementKind::TabItem) return VisibilityVerdict::Peek;
    if (!is_tab_strip_control(*element->kind) || !element->bounds) continue;
    const ScreenRect& b = *element->bounds;
    if (static_cast<int64_t>(b.top) > static_cast<int64_t>(m.top) + 48) continue;
    const int64_t w = static_cast<int64_t>(b.right) - b.left;
    const int64_t h = static_cast<int64_t>(b.bottom) - b.top;
    // The size limits separate strip controls from page content: a 28 by 28 button near the top
    // counts, an 800 wide text does not.
    if (w >= 5 && w <= 359 && h >= 5 && h <= 56) return VisibilityVerdict::Peek;
  }
  return VisibilityVerdict::Shown;
}

VisibilityVerdict compute_visibility_verdict(const VisibilityShared& inputs, platform::DesktopProbe& probe,
                                             uint32_t own_process_id) {
  if (!inputs.hide_in_games) {
    if (inputs.notch_window != 0 && inputs.browser_peek) return browser_peek_verdict(inputs, probe, own_process_id);
    return VisibilityVerdict::Shown;
  }
  if (inputs.notch_window == 0) return VisibilityVerdict::Shown;

  // Used wherever the full-screen test finds no reason to hide. The browser test asks for the
  // foreground window afresh, so it may judge a different window if focus moved in between.
  auto fall_back = [&] {
    return inputs.browser_peek ? browser_peek_verdict(inputs, probe, own_process_id) : VisibilityVerdict::Shown;
  };

  // Asked before any window is examined, so these states hide the notch whatever is in front. No
  // answer simply leads on to the geometry test.
  if (auto state = probe.notification_state()) {
    if (*state == NotificationState::Busy || *state == NotificationState::FullScreenGame ||
        *state == NotificationState::Presentation) {
      return VisibilityVerdict::Hidden;
    }
  }
  const platform::WindowId window = probe.foreground_window();
  if (window == 0 || window == inputs.notch_window) return fall_back();
  if (auto cls = probe.window_class(window)) {
    if (std::find(std::begin(SHELL_CLASSES), std::end(SHELL_CLASSES), *cls) != std::end(SHELL_CLASSES)) {
      return fall_back();
    }
  }
  const auto rect = probe.window_rect(window);
  if (!rect) return fall_back();
  const ScreenRect& m = inputs.monitor;
  // Both comparisons widen to 64 bits before applying the slack. On a monitor 1920 wide starting
  // at 0, a right edge of 1918 still covers it and 1917 does not; edges beyond the monitor count
  // as covering.
  auto le = [](int32_t a, int32_t b, int32_t slack) { return int64_t{a} <= int64_t{b} + slack; };
  auto ge = [](int32_t a, int32_t b, int32_t slack) { return int64_t{a} >= int64_t{b} - slack; };
  // A maximised window leaves the taskbar uncovered; only one that reaches the bottom as well
  // owns the screen. On a desktop without a panel a maximised window reaches it too: where the
  // window manager says the window is maximised and not full screen, it is a working window.
  if (le(rect->left, m.left, 2) && le(rect->top, m.top, 2) && ge(rect->right, m.right, 2) &&
      ge(rect->bottom, m.bottom, 2) && !probe.maximized_not_full_screen(window)) {
    return VisibilityVerdict::Hidden;
  }
  return fall_back();
}

void SteadyPassSleeper::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so a wake that came between the worker's stop test and
  // this call is not lost, and spurious wake-ups do not shorten the pause.
  cv_.wait_for(lock, duration, [&] { return woken_; });
}

void SteadyPassSleeper::wake() {
  {
    // Setting the flag under the mutex keeps it from slipping between the sleeper's predicate test
    // and its wait, where the notification would go unheard.
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

void run_visibility_worker(VisibilityLink& link, platform::DesktopProbe& probe, PassSleeper& sleeper) {
  const uint32_t own_pid = probe.own_process_id();
  while (!link.stop_requested()) {
    const VisibilityShared inputs = link.copy_inputs();
    probe.begin_pass();
    link.store_verdict(compute_visibility_verdict(inputs, probe, own_pid));
    sleeper.sleep_for(VISIBILITY_PASS_PAUSE);
  }
}

std::expected<std::unique_ptr<VisibilityWorker>, std::error_code> VisibilityWorker::start(
    std::shared_ptr<VisibilityLink> link, std::unique_ptr<platform::DesktopProbe> probe,
    std::unique_ptr<PassSleeper> sleeper) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<VisibilityWorker> worker(new VisibilityWorker());
  worker->link_ = std::move(link);
  worker->probe_ = std::move(probe);
  worker->sleeper_ = std::move(sleeper);
  // The lambda captures copies of the shared pointers and not the worker object, which is what
  // lets the thread outlive it.
  auto thread = spawn_named("quartzNook visibility", [link = worker->link_, probe = worker->probe_,
                                                      sleeper = worker->sleeper_] {
    run_visibility_worker(*link, *probe, *sleeper);
  });
  // On failure the half-built worker is destroyed with no joinable thread, so its destructor
  // returns early.
  if (!thread) return std::unexpected(thread.error());
  worker->thread_ = std::move(*thread);
  return worker;
}

VisibilityWorker::~VisibilityWorker() {
  if (!thread_.joinable()) return;
  // The flag goes first: woken before it is set, the worker would run passes without pauses until
  // it saw the flag.
  link_->request_stop();
  sleeper_->wake();
  // Needed because destroying a std::thread that is still joinable terminates the program.
  thread_.detach();
}

// After the join the thread is no longer joinable, so a second stop() and the destructor both do
// nothing.
void VisibilityWorker::stop() {
  if (!thread_.joinable()) return;
  link_->request_stop();
  sleeper_->wake();
  thread_.join();
}

}  // namespace qn::notch
