/*
 * Reads battery levels through a per-caller cache that limits real polls to one per interval. One
 * poll_power_status queries the source on the spot; the other leaves an ask with a PowerWorker and
 * picks up the answer in the same or a later call. Both share the due test, the way a sample
 * enters the cache and the masking of unwanted parts. The worker and its caller meet only in
 * State, under its mutex, which is released while the source is queried.
 */
#include "app/power.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/thread.h"

namespace qn::app {
namespace {

// The cache after a real poll of these parts: an unasked or missing part is empty.
void apply_sample(PowerStatus& cache, const PowerSample& sample) {
  // Only the presence markers are reset; a missing part keeps its old percent, which readers must
  // ignore.
  cache.laptop_charging = NO_LAPTOP_BATTERY;
  if (sample.laptop) {
    cache.laptop_percent = sample.laptop->percent;
    cache.laptop_charging = sample.laptop->charging;
  }
  cache.bluetooth_present = false;
  if (sample.bluetooth) {
    cache.bluetooth_present = true;
    cache.bluetooth_percent = *sample.bluetooth;
  }
}

bool poll_due(const PowerStatus& cache, Instant now) {
  // The comparison is strict: after a poll at 100 s, 109 s is too early and 110 s is due. That
  // also makes force_next_poll work, since it sets last_poll exactly one interval back.
  return !(cache.last_poll > now || now - cache.last_poll < POWER_POLL_INTERVAL);
}

PowerReading masked(PowerStatus& cache, bool laptop, bool bluetooth) {
  // Cleared in the cache itself, so a part wanted again within the interval stays empty until the
  // next real poll, unless force_next_poll is called.
  if (!laptop) cache.laptop_charging = NO_LAPTOP_BATTERY;
  if (!bluetooth) cache.bluetooth_present = false;
  return cache.reading();
}

}  // namespace

PowerSample read_power_sample(const PowerQuery& query, platform::PowerSource& source) {
  PowerSample sample;
  if (query.laptop) {
    const auto battery = source.system_battery();
    // The range test comes before the narrowing to uint8_t, where 300 would turn into a plausible
    // 44.
    if (battery && !battery->no_system_battery && battery->percent <= 100) {
      sample.laptop = PowerSample::Laptop{static_cast<uint8_t>((battery->ac_online || battery->charging) ? 1 : 0),
                                          static_cast<uint8_t>(battery->percent)};
    }
  }
  if (query.bluetooth) {
    // The first device in enumeration order with a sane level wins; its name is not shown.
    for (const auto& device : source.bluetooth_batteries()) {
      // A level out of range skips that device only: 255 followed by 80 gives 80.
      if (device.level <= 100) {
        sample.bluetooth = static_cast<uint8_t>(device.level);
        break;
      }
    }
  }
  return sample;
}

PowerReading poll_power_status(PowerStatus& cache, bool laptop, bool bluetooth, platform::PowerSource& source,
                               const Clock& clock) {
  if (!laptop && !bluetooth) return PowerReading{};
  const Instant now = clock.now();
  if (poll_due(cache, now)) {
    apply_sample(cache, read_power_sample({laptop, bluetooth}, source));
    // The stamp is the time before the query, so a query of 3 s leaves 7 s to the next poll.
    cache.last_poll = now;
  }
  return masked(cache, laptop, bluetooth);
}

bool battery_saver_on(platform::PowerSource& source) { return source.battery_saver_on(); }

// What the caller and the worker thread share. The thread holds it too, so it outlives a worker
// object dropped while a call is still running.
struct PowerWorker::State {
  std::shared_ptr<platform::PowerSource> source;
  bool threaded = false;

  // Guards the members below it; source and threaded are set before the State is shared and stay
  // unchanged.
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::optional<PowerQuery> asked;
  bool saver_asked = false;
  std::optional<PowerSample> sample;
  std::optional<bool> saver;

  // The worker thread's loop: one waiting ask at a time, answered without the lock held.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // The condition is tested before sleeping, so an ask made while the last one was being
      // answered is not missed.
      wake.wait(lock, [&] { return stop || asked || saver_asked; });
      if (stop) return;
      answer(lock);
    }
  }

  // Answers what is asked now; `lock` is held on entry and on return.
  void answer(std::unique_lock<std::mutex>& lock) {
    // Taken out before unlocking, so an ask arriving during the query is kept as a new one.
    const std::optional<PowerQuery> query = std::exchange(asked, std::nullopt);
    const bool wants_saver = std::exchange(saver_asked, false);
    lock.unlock();
    // Without a source every part reads as missing.
    std::optional<PowerSample> got;
    if (query) got = source ? read_power_sample(*query, *source) : PowerSample{};
    std::optional<bool> on;
    if (wants_saver) on = source && source->battery_saver_on();
    lock.lock();
    // A battery saver answer alone leaves an untaken sample in place.
    if (got) sample = std::move(got);
    if (on) saver = on;
  }

  void request(const std::optional<PowerQuery>& query, bool wants_saver) {
    std::unique_lock lock(mutex);
    // Queries are replaced, not merged: a waiting laptop ask followed by a Bluetooth ask reads
    // Bluetooth only. A saver ask stays set until answered.
    if (query) asked = query;
    saver_asked = saver_asked || wants_saver;
    if (threaded) {
      wake.notify_one();
    } else {
      answer(lock);
    }
  }
};

std::unique_ptr<PowerWorker> PowerWorker::start(std::shared_ptr<platform::PowerSource> source) {
  auto state = std::make_shared<State>();
  state->source = std::move(source);
  state->threaded = true;
  if (!spawn_detached("quartzNook power", [state] { state->run(); })) return nullptr;
  return std::unique_ptr<PowerWorker>(new PowerWorker(std::move(state)));
}

std::unique_ptr<PowerWorker> PowerWorker::on_caller_thread(std::shared_ptr<platform::PowerSource> source) {
  auto state = std::make_shared<State>();
  state->source = std::move(source);
  return std::unique_ptr<PowerWorker>(new PowerWorker(std::move(state)));
}

PowerWorker::~PowerWorker() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    state_->stop = true;
  }
  state_->wake.notify_one();
}

void PowerWorker::ask(const PowerQuery& query) { state_->request(query, false); }
void PowerWorker::ask_battery_saver() { state_->request(std::nullopt, true); }

std::optional<PowerSample> PowerWorker::take_sample() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->sample, std::nullopt);
}

std::optional<bool> PowerWorker::take_battery_saver() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->saver, std::nullopt);
}

PowerReading poll_power_status(PowerStatus& cache, bool laptop, bool bluetooth, PowerWorker& worker,
                               const Clock& clock) {
  if (!laptop && !bluetooth) return PowerReading{};
  const Instant now = clock.now();
  if (poll_due(cache, now)) {
    worker.ask({laptop, bluetooth});
    cache.last_poll = now;
  }
  // Taken after the ask, so a worker on the caller's thread answers within this call. A threaded
  // answer usually comes in later, and last_poll then still counts from the ask.
  if (auto sample = worker.take_sample()) apply_sample(cache, *sample);
  return masked(cache, laptop, bluetooth);
}

}  // namespace qn::app
