/*
 * Answers desktop queries from one scripted description that the test can replace while a worker
 * is asking. Queries look windows up by id and image names by process id, so a caller goes from
 * the foreground window to its process and then to its program. Anything the script leaves out
 * comes back as the failed answer of that query. Foreground and element queries also leave a
 * trace, which the test reads back as copies. One mutex guards the script and the traces alike.
 */
#pragma once
// A desktop scripted by the test. Safe to script from the test thread while a worker queries it.
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/thread.h"
#include "platform/desktop_probe.h"

namespace qn::platform {

class FakeDesktopProbe final : public DesktopProbe {
 public:
  // An unset class name or rectangle makes that one query fail although the window exists.
  struct Window {
    std::optional<std::string> class_name;
    std::optional<ScreenRect> rect;
    uint32_t process_id = 0;
    bool maximized_not_full_screen = false;
  };
  struct Desktop {
    std::optional<NotificationState> notification = NotificationState::Accepting;
    WindowId foreground = 0;
    std::map<WindowId, Window> windows;
    // Filled separately from the windows: a process id without an entry here has no readable image
    // name.
    std::map<uint32_t, std::string> images;  // process id -> image name
    bool elements_available = true;
    // What lies under exact points; any other point is a failed lookup.
    std::vector<std::pair<ScreenPoint, ScreenElement>> elements;
    uint32_t own_process_id = 4242;
  };

  FakeDesktopProbe() = default;
  explicit FakeDesktopProbe(Desktop desktop) : desktop_(std::move(desktop)) {}
  // When given, foreground queries are stamped with its time.
  explicit FakeDesktopProbe(const Clock* clock) : clock_(clock) {}

  // Replaces the whole script, so the next query sees it even in the middle of a pass; the traces
  // and the pass count stay.
  void set(Desktop desktop) {
    std::lock_guard lock(mutex_);
    desktop_ = std::move(desktop);
  }
  // The points element_at was asked for, in order.
  std::vector<ScreenPoint> probed_points() const {
    std::lock_guard lock(mutex_);
    return probed_;
  }
  // Stays empty unless the probe was built with a clock.
  std::vector<Instant> foreground_queried_at() const {
    std::lock_guard lock(mutex_);
    return foreground_times_;
  }
  // The name of the thread that last asked for the foreground window.
  std::string foreground_queried_on() const {
    std::lock_guard lock(mutex_);
    return foreground_thread_;
  }

  // The passes begun so far.
  int passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
  }

  void begin_pass() override {
    std::lock_guard lock(mutex_);
    ++passes_;
  }
  std::optional<NotificationState> notification_state() override {
    std::lock_guard lock(mutex_);
    return desktop_.notification;
  }
  WindowId foreground_window() override {
    std::lock_guard lock(mutex_);
    if (clock_ != nullptr) foreground_times_.push_back(clock_->now());
    foreground_thread_ = current_thread_name();
    return desktop_.foreground;
  }
  std::optional<std::string> window_class(WindowId window) override {
    std::lock_guard lock(mutex_);
    auto it = desktop_.windows.find(window);
    // An unknown window and a known one without a class name give the same empty answer.
    return it == desktop_.windows.end() ? std::nullopt : it->second.class_name;
  }
  std::optional<ScreenRect> window_rect(WindowId window) override {
    std::lock_guard lock(mutex_);
    auto it = desktop_.windows.find(window);
    return it == desktop_.windows.end() ? std::nullopt : it->second.rect;
  }
  bool maximized_not_full_screen(WindowId window) override {
    std::lock_guard lock(mutex_);
    auto it = desktop_.windows.find(window);
    return it != desktop_.windows.end() && it->second.maximized_not_full_screen;
  }
  uint32_t window_process_id(WindowId window) override {
    std::lock_guard lock(mutex_);
    auto it = desktop_.windows.find(window);
    return it == desktop_.windows.end() ? 0 : it->second.process_id;
  }
  std::optional<std::string> process_image_name(uint32_t process_id) override {
    std::lock_guard lock(mutex_);
    auto it = desktop_.images.find(process_id);
    if (it == desktop_.images.end()) return std::nullopt;
    return it->second;
  }
  bool can_probe_elements() override {
    std::lock_guard lock(mutex_);
    return desktop_.elements_available;
  }
  std::optional<ScreenElement> element_at(ScreenPoint point) override {
    std::lock_guard lock(mutex_);
    // Noted before the lookup, so points that find nothing are in the trace too.
    probed_.push_back(point);
    // The first entry equal to the point wins, and elements_available is not consulted: a listed
    // point is answered even when can_probe_elements says false.
    for (const auto& [p, element] : desktop_.elements) {
      if (p == point) return element;
    }
    return std::nullopt;
  }
  uint32_t own_process_id() override {
    std::lock_guard lock(mutex_);
    return desktop_.own_process_id;
  }

 private:
  // Mutable so that the const trace readers can lock it.
  mutable std::mutex mutex_;
  Desktop desktop_;
  // Not owned: a clock given here must outlive the probe's foreground queries.
  const Clock* clock_ = nullptr;
  std::vector<ScreenPoint> probed_;
  int passes_ = 0;
  std::vector<Instant> foreground_times_;
  std::string foreground_thread_;
};

}  // namespace qn::platform
