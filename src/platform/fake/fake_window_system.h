#pragma once
// A window system scripted by the test: the monitor, the pointer, Caps Lock and the events to
// hand out are set directly; the notch window records what was asked of it. With a TestClock, a
// wait that finds nothing ready advances that clock by its whole time-out, so a frame loop runs
// on test time without sleeping.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "platform/window_system.h"

namespace qn::platform {

// What the fake notch window was asked to do; it outlives the window so tests can look after
// the window is gone.
struct FakeWindowRecord {
  struct Present {
    ScreenPoint origin;
    int32_t width = 0, height = 0, stride_pixels = 0;
    std::vector<uint32_t> pixels;  // the frame, row by row without padding
    std::optional<std::vector<ScreenRect>> damage;  // as the frame carried it
  };
  ScreenPoint created_at;
  bool exists = true;  // false once the window is destroyed
  bool visible = false;
  int show_calls = 0;
  int hide_calls = 0;
  int raise_calls = 0;
  bool activatable = false;
  int focus_calls = 0;  // take_focus while activatable
  std::vector<std::optional<ScreenRect>> input_regions;  // every region set, in order
  std::vector<Present> presents;
  std::function<void()> on_present;  // runs as each frame arrives (a slow frame moves a test clock)
};

class FakeNotchWindow final : public NotchWindow {
 public:
  FakeNotchWindow(std::shared_ptr<FakeWindowRecord> record, WindowId id) : record_(std::move(record)), id_(id) {}
  ~FakeNotchWindow() override {
    record_->exists = false;
    record_->visible = false;
  }
  WindowId id() const override { return id_; }
  void show() override {
    record_->visible = true;
    ++record_->show_calls;
  }
  void hide() override {
    record_->visible = false;
    ++record_->hide_calls;
  }
  void raise_to_top() override { ++record_->raise_calls; }
  void set_activatable(bool activatable) override { record_->activatable = activatable; }
  void take_focus() override {
    if (record_->activatable) ++record_->focus_calls;
  }
  void set_input_region(std::optional<ScreenRect> region) override { record_->input_regions.push_back(region); }
  void present(const PixelFrame& frame, ScreenPoint origin) override {
    FakeWindowRecord::Present p{origin, frame.width, frame.height, frame.stride_pixels, {}, {}};
    if (frame.damage) p.damage.emplace(frame.damage->begin(), frame.damage->end());
    if (frame.pixels != nullptr) {
      for (int32_t y = 0; y < frame.height; ++y) {
        const uint32_t* row = frame.pixels + static_cast<size_t>(y) * frame.stride_pixels;
        p.pixels.insert(p.pixels.end(), row, row + frame.width);
      }
    }
    record_->presents.push_back(std::move(p));
    if (record_->on_present) record_->on_present();
  }

 private:
  std::shared_ptr<FakeWindowRecord> record_;
  WindowId id_;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  FakeWindowSystem() = default;
  explicit FakeWindowSystem(TestClock* clock) : clock_(clock) {}

  // The script.
  ScreenRect monitor{0, 0, 1920, 1080};
  std::optional<PointerState> pointer_state = PointerState{};
  bool caps_lock = false;
  std::optional<WindowFailure> fail_create;
  void push_event(WindowEvent event) { events_.push_back(std::move(event)); }
  // Descriptors reported ready by the next waits (until cleared).
  std::vector<int> ready_fds;

  // What was asked.
  std::vector<std::chrono::milliseconds> waits;  // every wait's time-out, in order
  int monitor_calls = 0;
  int pointer_calls = 0;
  std::shared_ptr<FakeWindowRecord> window;  // the last window made

  ScreenRect primary_monitor() override {
    ++monitor_calls;
    return monitor;
  }
  [[nodiscard]] std::expected<std::unique_ptr<NotchWindow>, WindowFailure> create_notch_window(
      ScreenPoint origin) override {
    if (fail_create) return std::unexpected(*fail_create);
    window = std::make_shared<FakeWindowRecord>();
    window->created_at = origin;
    return std::make_unique<FakeNotchWindow>(window, ++next_id_);
  }
  std::optional<PointerState> pointer() override {
    ++pointer_calls;
    return pointer_state;
  }
  bool caps_lock_on() override { return caps_lock; }
  std::vector<WindowEvent> pump() override {
    std::vector<WindowEvent> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    events_.clear();
    return out;
  }
  bool wait_for_input(std::chrono::milliseconds timeout, std::span<WaitSource> extra) override {
    waits.push_back(timeout);
    bool any = !events_.empty();
    for (auto& s : extra) {
      s.ready = std::find(ready_fds.begin(), ready_fds.end(), s.fd) != ready_fds.end();
      any = any || s.ready;
    }
    if (!any && clock_ != nullptr) clock_->advance(timeout);
    return any;
  }

 private:
  TestClock* clock_ = nullptr;
  std::deque<WindowEvent> events_;
  WindowId next_id_ = 0x400000;
};

// Device notices the test sends through a feed it keeps after handing the monitor over; the
// monitor's descriptor is readable while notices wait.
class FakeDeviceFeed {
 public:
  FakeDeviceFeed() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~FakeDeviceFeed() { close(fd_); }
  FakeDeviceFeed(const FakeDeviceFeed&) = delete;
  FakeDeviceFeed& operator=(const FakeDeviceFeed&) = delete;
  int fd() const { return fd_; }
  void notify(DeviceChanged change) {
    pending_.push_back(change);
    const uint64_t one = 1;
    [[maybe_unused]] auto r = write(fd_, &one, sizeof one);
  }
  int takes = 0;  // how often the monitor was drained
  std::vector<DeviceChanged> take() {
    ++takes;
    uint64_t n = 0;
    [[maybe_unused]] auto r = read(fd_, &n, sizeof n);
    return std::exchange(pending_, {});
  }

 private:
  int fd_;
  std::vector<DeviceChanged> pending_;
};

class FakeDeviceMonitor final : public DeviceMonitor {
 public:
  explicit FakeDeviceMonitor(std::shared_ptr<FakeDeviceFeed> feed) : feed_(std::move(feed)) {}
  int fd() const override { return feed_->fd(); }
  std::vector<DeviceChanged> drain() override { return feed_->take(); }

 private:
  std::shared_ptr<FakeDeviceFeed> feed_;
};

}  // namespace qn::platform
