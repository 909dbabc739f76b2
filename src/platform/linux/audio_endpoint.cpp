// The default output device through PulseAudio.
//
// Everything runs under the threaded main loop's lock: the callbacks (on the loop's own thread) and
// the callers (the media worker, the overlay) alike. A caller that needs an answer issues the request
// and waits on the loop's condition, bounded by a timer event on the same loop; the callbacks signal
// it. Replies on one connection come in the order of the requests, so a value written to the cache
// after the server confirmed a change cannot be overtaken by an older reply.
#include "platform/linux/audio_endpoint.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace qn::platform {
namespace {

using Steady = std::chrono::steady_clock;

// A meter that has heard nothing for this long reads as silence, not as its last sample.
constexpr std::chrono::milliseconds METER_SILENT_AFTER{150};

// Scoped hold of the main loop's lock. Waiting on the loop gives the lock up meanwhile, so guarded
// state may differ after a wait. Callbacks must not use this class: they run on the loop's thread,
// which holds the lock already.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The server's last description of the default sink. The other fields count only while known is
// true; a removed sink clears that flag and leaves the rest stale.
struct SinkCache {
  bool known = false;
  uint32_t index = PA_INVALID_INDEX;
  std::string name, monitor;
  // Kept per channel, not as one level, so that a volume change can preserve the balance.
  pa_cvolume volume{};
  bool mute = false;
  pa_sink_flags_t flags{};
};

// The getters and setters never connect: without a ready connection and a known sink they answer
// Failed, so open_volume or open_meter has to come first.
class PulseEndpoint final : public AudioEndpoint {
 public:
  // Starts the loop's thread but contacts no server. When the loop cannot be made or started,
  // loop_ stays null, which the public methods test before locking.
  explicit PulseEndpoint(PulseOptions options) : options_(std::move(options)) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_set_name(loop_, "quartzNook pulse");
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  ~PulseEndpoint() override {
    if (loop_ == nullptr) return;
    {
      Locked lock(loop_);
      // The meter goes before the context its stream belongs to, and both go under the lock, as
      // the loop's thread is still running.
      drop_meter();
      drop_context();
    }
    // Called with the lock released: stopping joins the loop's thread, which needs the lock to
    // finish.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  std::expected<void, AudioError> open_volume() override {
    if (loop_ == nullptr) return std::unexpected(AudioError::NoServer);
    Locked lock(loop_);
    return find_default_sink();
  }

  std::expected<float, AudioError> master_volume() override {
    if (loop_ == nullptr) return std::unexpected(AudioError::NoServer);
    Locked lock(loop_);
    if (!connected() || !sink_.known) return std::unexpected(AudioError::Failed);
    // Half volume is 32768 / 65536 = 0.5. A sink amplified beyond the norm gives more than 1.
    return static_cast<float>(pa_cvolume_max(&sink_.volume)) / static_cast<float>(PA_VOLUME_NORM);
  }

  std::expected<bool, AudioError> muted() override {
    if (loop_ == nullptr) return std::unexpected(AudioError::NoServer);
    Locked lock(loop_);
    if (!connected() || !sink_.known) return std::unexpected(AudioError::Failed);
    return sink_.mute;
  }

  std::expected<void, AudioError> set_master_volume(float level) override {
    if (loop_ == nullptr) return std::unexpected(AudioError::NoServer);
    Locked lock(loop_);
    if (!connected() || !sink_.known) return std::unexpected(AudioError::Failed);
    // NaN would pass through clamp unchanged, and lround has no defined result for it, so it
    // becomes 0.
    const double clamped = std::isnan(level) ? 0.0 : std::clamp(static_cast<double>(level), 0.0, 1.0);
    const auto target = static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM));
    // Works on a copy, so the cache keeps the old volume if the server refuses. Channels at 65536
    // and 32768 with a target of 32768 become 32768 and 16384.
    pa_cvolume cv = sink_.volume;
    // A volume that is not valid has no proportions to keep; a stereo pair at the target stands
    // in.
    if (!pa_cvolume_valid(&cv)) pa_cvolume_set(&cv, 2, target);
    pa_cvolume_scale(&cv, target);  // the loudest channel to the target, the others in proportion
    int success = 0;
    // The wait below releases the lock, and a callback may put another sink into the cache
    // meanwhile. The index is remembered so that the new volume is stored only if the same sink is
    // still there.
    const uint32_t index = sink_.index;
    if (!wait_for(pa_context_set_sink_volume_by_index(ctx_, index, &cv, on_success, &success)) || !success)
      return std::unexpected(AudioError::Failed);
    if (sink_.known && sink_.index == index) sink_.volume = cv;
    return {};
  }

  std::expected<void, AudioError> set_muted(bool mute) override {
    if (loop_ == nullptr) return std::unexpected(AudioError::NoServer);
    Locked lock(loop_);
    if (!connected() || !sink_.known) return std::unexpected(AudioError::Failed);
    int success = 0;
    const uint32_t index = sink_.index;
    if (!wait_for(pa_context_set_sink_mute_by_index(ctx_, index, mute ? 1 : 0, on_success, &success)) || !success)
      return std::unexpected(AudioError::Failed);
    if (sink_.known && sink_.index == index) sink_.mute = mute;
    return {};
  }

  // Can be called repeatedly: a ready stream on the current sink's monitor is kept, and after a
  // change of default sink the monitor's name differs, so a new stream is built.
  std::expected<void, AudioError> open_meter() override {
    if (loop_ == nullptr) return std::unexpected(AudioError::NoServer);
    Locked lock(loop_);
    if (auto found = find_default_sink(); !found) return found;
    if (meter_ != nullptr && meter_source_ == sink_.monitor && pa_stream_get_state(meter_) == PA_STREAM_READY)
      return {};
    drop_meter();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 25, 1};  // one peak per 40 ms
    meter_ = pa_stream_new(ctx_, "quartzNook peak meter", &spec, nullptr);
    if (meter_ == nullptr) return std::unexpected(AudioError::Failed);
    pa_stream_set_state_callback(meter_, on_signal_stream, this);
    pa_stream_set_read_callback(meter_, on_meter_read, this);
    pa_buffer_attr attr{};
    // The value -1 leaves a limit to the server. Only fragsize is set, to a single float, so that
    // each peak is delivered as it is made instead of in batches.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = sizeof(float);
    // DONT_MOVE keeps the stream from being shifted to another sink's monitor, and
    // DONT_INHIBIT_AUTO_SUSPEND lets an idle sink go to sleep although it is being metered.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (!meter_running_) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(meter_, sink_.monitor.c_str(), &attr, flags) < 0) {
      drop_meter();
      return std::unexpected(AudioError::Failed);
    }
    wait_until([&] {
      return !PA_STREAM_IS_GOOD(pa_stream_get_state(meter_)) || pa_stream_get_state(meter_) == PA_STREAM_READY;
    });
    // The wait also ends on a time-out or a failed context, so the state is tested again.
    if (pa_stream_get_state(meter_) != PA_STREAM_READY) {
      drop_meter();
      return std::unexpected(AudioError::Failed);
    }
    meter_source_ = sink_.monitor;
    meter_sink_ = sink_.index;
    reset_peaks();
    return {};
  }

  // The wish is remembered even without a stream; open_meter then starts its stream corked or
  // running accordingly. The cork request is sent without waiting for its answer.
  void set_meter_running(bool running) override {
    if (loop_ == nullptr) return;
    Locked lock(loop_);
    if (meter_running_ == running) return;
    meter_running_ = running;
    reset_peaks();
    if (meter_ != nullptr && pa_stream_get_state(meter_) == PA_STREAM_READY) {
      if (pa_operation* op = pa_stream_cork(meter_, running ? 0 : 1, nullptr, nullptr)) pa_operation_unref(op);
    }
  }

  // Returns the loudest sample since the previous call and clears it, so two readers would take
  // samples from each other. Peaks come every 40 ms: a caller polling every 16 ms often finds
  // nothing new and gets the last sample again, until that is 150 ms old.
  std::expected<float, AudioError> peak() override {
    if (loop_ == nullptr) return std::unexpected(AudioError::NoServer);
    Locked lock(loop_);
    if (meter_ == nullptr || pa_stream_get_state(meter_) != PA_STREAM_READY) return std::unexpected(AudioError::Failed);
    if (!meter_running_) return 0.0f;  // corked: nothing plays that we listen to
    float v = 0;
    if (heard_since_read_) {
      v = max_since_read_;
    } else if (last_sample_at_ && Steady::now() - *last_sample_at_ < METER_SILENT_AFTER) {
      v = last_sample_;
    }
    max_since_read_ = 0;
    heard_since_read_ = false;
    // A software volume is applied before the monitor: undo it, so a quiet setting is not silence.
    if (sink_.known && sink_.index == meter_sink_ && !(sink_.flags & PA_SINK_HW_VOLUME_CTRL)) {
      // The linear factor is the cube of the volume: at 32768 of 65536 it is 0.125, so a monitor
      // peak of 0.05 becomes 0.4. At volume zero there is nothing to divide by and the sample
      // stays as it is.
      const double linear = pa_sw_volume_to_linear(pa_cvolume_max(&sink_.volume));
      if (linear > 0) v = static_cast<float>(static_cast<double>(v) / linear);
    }
    // A sample taken before the volume was lowered can exceed 1 after the division: 0.5 / 0.125 =
    // 4, clamped to 1.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  }

 private:
  bool connected() const { return ctx_ != nullptr && pa_context_get_state(ctx_) == PA_CONTEXT_READY; }

  // Connects when there is no usable context (at most once per reconnect interval); true when ready.
  bool ensure_connected() {
    if (connected()) return true;
    // Another caller's attempt is under way, since its wait released the lock. Join that attempt
    // instead of starting a second one.
    if (ctx_ != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) {
      wait_until([&] { return connected() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)); });
      return connected();
    }
    const auto now = Steady::now();
    // Fails at once inside the interval, so an absent server does not cost each caller a full
    // time-out.
    if (last_attempt_ && now - *last_attempt_ < options_.reconnect_interval) return false;
    // Noted before the attempt, so that failed and timed-out attempts count too.
    last_attempt_ = now;
    drop_meter();
    drop_context();
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "quartzNook");
    if (ctx_ == nullptr) return false;
    pa_context_set_state_callback(ctx_, on_context_state, this);
    // NOAUTOSPAWN: a missing server is reported, not started.
    if (pa_context_connect(ctx_, options_.server.empty() ? nullptr : options_.server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
      drop_context();
      return false;
    }
    wait_until([&] { return connected() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)); });
    if (!connected()) {
      drop_context();
      return false;
    }
    pa_context_set_subscribe_callback(ctx_, on_subscription, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    // Sent before the first query for the default sink, so a change that follows the query's
    // answer is announced. Nobody waits for the confirmation.
    if (pa_operation* op = pa_context_subscribe(ctx_, mask, nullptr, nullptr)) pa_operation_unref(op);
    return true;
  }

  // The default sink. The subscription keeps the cache current, so in the steady state this asks
  // the server nothing and never holds up the overlay; the server is asked (and waited for) only when
  // nothing is known yet, or the default sink changed and its own answer is not in.
  std::expected<void, AudioError> find_default_sink() {
    // A successful return means that a sink was known while the lock was held. Failures are told
    // apart: no connection, a request without an answer, or no default sink.
    if (!ensure_connected()) return std::unexpected(AudioError::NoServer);
    if (sink_.known && !default_sink_.empty()) return {};
    if (!wait_for(pa_context_get_server_info(ctx_, on_server_info, this))) return std::unexpected(AudioError::Failed);
    if (default_sink_.empty()) return std::unexpected(AudioError::NoDevice);
    // on_server_info asks for the sink only when the default's name changed. This request covers
    // an unchanged name whose cache entry was invalidated, as after a removal.
    if (!sink_.known && !wait_for(pa_context_get_sink_info_by_name(ctx_, default_sink_.c_str(), on_sink_info, this)))
      return std::unexpected(AudioError::Failed);
    if (!sink_.known) return std::unexpected(AudioError::NoDevice);
    return {};
  }

  // Waits (lock held) until `done` holds, the context failed or the call time-out passed.
  template <class Done>
  bool wait_until(Done done) {
    // Lives on this stack frame; the event pointing to it is freed before the return, so the
    // callback cannot reach a dead Timer. ctx_ must not be null here.
    struct Timer {
      pa_threaded_mainloop* loop;
      bool fired = false;
    } timer{loop_};
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(options_.call_timeout).count();
    pa_time_event* event = pa_context_rttime_new(
        ctx_, pa_rtclock_now() + static_cast<pa_usec_t>(us),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
          auto* t = static_cast<Timer*>(userdata);
          t->fired = true;
          pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && !timer.fired && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) pa_threaded_mainloop_wait(loop_);
    if (event != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(event);
    // Tests the condition itself, not the timer: an answer that arrives together with the time-out
    // still counts.
    return done();
  }

  // Waits for an operation; an unfinished one is cancelled, so its callback never runs later.
  bool wait_for(pa_operation* op) {
    // libpulse returns null when a request could not be issued, so callers can pass its result
    // straight in.
    if (op == nullptr) return false;
    pa_operation_set_state_callback(op, on_signal_operation, this);
    wait_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // DONE means only that the server replied. Whether it agreed to a change is in the flag that
    // on_success fills.
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  void reset_peaks() {
    max_since_read_ = 0;
    heard_since_read_ = false;
    last_sample_ = 0;
    last_sample_at_.reset();
  }

  void drop_meter() {
    if (meter_ == nullptr) return;
    // Callbacks are detached first, because disconnecting changes the state and would call back
    // into this object.
    pa_stream_set_state_callback(meter_, nullptr, nullptr);
    pa_stream_set_read_callback(meter_, nullptr, nullptr);
    pa_stream_disconnect(meter_);
    pa_stream_unref(meter_);
    meter_ = nullptr;
    meter_source_.clear();
  }

  void drop_context() {
    if (ctx_ == nullptr) return;
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
    // Forgetting the name makes the next connection's first server answer count as a change.
    // last_attempt_ is kept, so the reconnect interval still applies.
    default_sink_.clear();
    sink_ = {};
  }

  static void on_context_state(pa_context* c, void* userdata) {
    auto* self = static_cast<PulseEndpoint*>(userdata);
    // Only marks the cache and wakes the waiters. Reconnecting is left to the next opening, as the
    // loop's own thread cannot wait.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->sink_.known = false;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }
  static void on_signal_operation(pa_operation*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<PulseEndpoint*>(userdata)->loop_, 0);
  }
  static void on_signal_stream(pa_stream*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<PulseEndpoint*>(userdata)->loop_, 0);
  }
  static void on_success(pa_context* c, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
    (void)c;
  }

  static void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<PulseEndpoint*>(userdata);
    // A failed query and a server without a default both give an empty name, which empties the
    // cache.
    const std::string name = info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
    if (name != self->default_sink_) {
      // Another default: nothing cached belongs to it until its own answer is in.
      self->default_sink_ = name;
      self->sink_ = {};
      if (!name.empty()) {
        if (pa_operation* op = pa_context_get_sink_info_by_name(self->ctx_, name.c_str(), on_sink_info, self))
          pa_operation_unref(op);
      }
    }
  }

  static void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* self = static_cast<PulseEndpoint*>(userdata);
    // libpulse ends the reply with an extra call that has eol set and no sink. Answers about sinks
    // other than the default, as index queries can bring, are dropped by the name test.
    if (eol != 0 || info == nullptr || info->name == nullptr || self->default_sink_ != info->name) return;
    SinkCache& s = self->sink_;
    s.known = true;
    s.index = info->index;
    s.name = info->name;
    s.monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    s.volume = info->volume;
    s.mute = info->mute != 0;
    s.flags = info->flags;
  }

  static void on_subscription(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* userdata) {
    auto* self = static_cast<PulseEndpoint*>(userdata);
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    pa_operation* op = nullptr;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      op = pa_context_get_server_info(c, on_server_info, self);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
      if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        // The name stays, so the next opening asks the server again.
        if (self->sink_.known && self->sink_.index == index) self->sink_.known = false;
      } else if (!self->sink_.known || self->sink_.index == index) {
        // While no sink is known, news of any sink is followed up, since it may be the default
        // coming back.
        op = pa_context_get_sink_info_by_index(c, index, on_sink_info, self);
      }
    }
    if (op != nullptr) pa_operation_unref(op);
  }

  static void on_meter_read(pa_stream* s, size_t, void* userdata) {
    auto* self = static_cast<PulseEndpoint*>(userdata);
    for (;;) {
      const void* data = nullptr;
      size_t n = 0;
      // Zero bytes means that the buffer is drained. A null pointer with a size is a hole: no
      // samples, but it still has to be dropped.
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      if (data != nullptr) {
        const auto* samples = static_cast<const float*>(data);
        float peak = 0;
        for (size_t i = 0; i < n / sizeof(float); ++i) peak = std::max(peak, std::fabs(samples[i]));
        self->max_since_read_ = std::max(self->max_since_read_, peak);
        self->heard_since_read_ = true;
        self->last_sample_ = peak;
        self->last_sample_at_ = Steady::now();
      }
      // Peek returns the same fragment until it is dropped.
      pa_stream_drop(s);
    }
  }

  PulseOptions options_;
  pa_threaded_mainloop* loop_ = nullptr;
  // Everything below is guarded by the loop's lock.
  pa_context* ctx_ = nullptr;
  // Empty until the first attempt, which is therefore never delayed.
  std::optional<Steady::time_point> last_attempt_;
  std::string default_sink_;
  SinkCache sink_;
  pa_stream* meter_ = nullptr;
  std::string meter_source_;
  // Compared with the cached index in peak(), so that another sink's volume is not applied to this
  // meter's samples.
  uint32_t meter_sink_ = PA_INVALID_INDEX;
  bool meter_running_ = false;
  float max_since_read_ = 0;
  bool heard_since_read_ = false;
  float last_sample_ = 0;
  std::optional<Steady::time_point> last_sample_at_;
};

}  // namespace

std::shared_ptr<AudioEndpoint> make_pulse_audio_endpoint(PulseOptions options) {
  return std::make_shared<PulseEndpoint>(std::move(options));
}

std::shared_ptr<AudioEndpoint> make_audio_endpoint() { return make_pulse_audio_endpoint(); }

}  // namespace qn::platform
