// Loopback capture on PulseAudio: a record stream on the default sink's monitor source.
//
// A start connects a new context (never autospawning a server), asks the server for its default
// sink, reads that sink's sample spec, channel map, monitor source and volume, and connects a
// FLOAT32 record stream to the monitor in the sink's rate and channels. Every step waits on the
// session's own main loop with a deadline. While the session runs, the main loop is only iterated
// without blocking from next_packet_size, which also serves the sink's change events (its
// volume). The stream does not follow a new default sink: a stream whose monitor goes away fails,
// and the caller's next start finds the new default.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "platform/linux/loopback_source.h"

namespace qn::platform {
namespace {

using std::chrono::steady_clock;

// At most this many non-blocking dispatches per poll, so a chatty server cannot hold the caller.
constexpr int MAX_DISPATCHES_PER_POLL = 64;

struct SinkData {
  bool done = false;
  bool found = false;
  uint32_t index = PA_INVALID_INDEX;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string monitor;
  float volume = 1.0f;
};

// What the sink's volume did to its monitor: a software volume is applied before the monitor
// (its linear factor), a hardware volume after it (nothing to undo).
float monitor_volume(const pa_sink_info& sink) {
  if ((sink.flags & PA_SINK_HW_VOLUME_CTRL) != 0 || !pa_cvolume_valid(&sink.volume)) return 1.0f;
  return static_cast<float>(pa_sw_volume_to_linear(pa_cvolume_max(&sink.volume)));
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* sink = static_cast<SinkData*>(userdata);
  if (eol != 0) {
    sink->done = true;
    return;
  }
  if (info == nullptr || sink->found) return;
  sink->found = true;
  sink->index = info->index;
  sink->spec = info->sample_spec;
  sink->map = info->channel_map;
  if (info->monitor_source_name != nullptr) sink->monitor = info->monitor_source_name;
  sink->volume = monitor_volume(*info);
}

class PulseSession {
 public:
  PulseSession() : loop_(pa_mainloop_new()) {}
  ~PulseSession() {
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  pa_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  pa_stream* stream() const { return stream_; }
  void set_context(pa_context* c) { context_ = c; }
  void set_stream(pa_stream* s) { stream_ = s; }

  // Runs the main loop until done() holds; false on the deadline or a broken loop.
  template <class Done>
  bool run_until(steady_clock::time_point deadline, Done done) {
    while (!done()) {
      const auto now = steady_clock::now();
      if (now >= deadline) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
      if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left, INT_MAX))) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  // Runs an operation to its end; false on the deadline or when the operation was cancelled.
  bool finish(pa_operation* op, steady_clock::time_point deadline) {
    if (op == nullptr) return false;
    const bool done = run_until(deadline, [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
  }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
};

class PulseCapture final : public LoopbackCapture {
 public:
  PulseCapture(std::unique_ptr<PulseSession> session, const SinkData& sink)
      : session_(std::move(session)),
        sink_index_(sink.index),
        volume_(sink.volume),
        frame_bytes_(static_cast<size_t>(sink.spec.channels) * sizeof(float)) {
    format_ = {sink.spec.rate, sink.spec.channels, SampleLayout::Float32};
    pa_context_set_subscribe_callback(session_->context(), &PulseCapture::on_event, this);
    if (pa_operation* op = pa_context_subscribe(session_->context(), PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
      pa_operation_unref(op);
  }
  ~PulseCapture() override {
    // The session goes first so that no callback of a query still in flight finds us gone.
    pa_context_set_subscribe_callback(session_->context(), nullptr, nullptr);
    session_.reset();
  }

  LoopbackFormat format() const override { return format_; }

  std::expected<uint64_t, LoopbackError> next_packet_size() override {
    for (int i = 0; i < MAX_DISPATCHES_PER_POLL; ++i) {
      const int dispatched = pa_mainloop_iterate(session_->loop(), 0, nullptr);
      if (dispatched < 0) return std::unexpected(LoopbackError::Failed);
      if (dispatched == 0) break;
    }
    if (pa_context_get_state(session_->context()) != PA_CONTEXT_READY ||
        pa_stream_get_state(session_->stream()) != PA_STREAM_READY)
      return std::unexpected(LoopbackError::Failed);
    if (peeked_) return packet_.frames;
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(session_->stream(), &data, &bytes) < 0) return std::unexpected(LoopbackError::Failed);
    if (bytes == 0) return 0;  // nothing waits (nothing to drop either)
    peeked_ = true;
    const uint64_t frames = frame_bytes_ > 0 ? bytes / frame_bytes_ : 0;
    // A hole in the recording (data null) is silence of that length.
    packet_.silent = data == nullptr;
    packet_.data = data == nullptr ? std::span<const std::byte>()
                                   : std::span(static_cast<const std::byte*>(data), frames * frame_bytes_);
    packet_.frames = frames;
    if (frames == 0) {
      // Less than one whole frame: nothing a reader could use.
      (void)release_packet();
      return 0;
    }
    return frames;
  }

  std::expected<LoopbackPacket, LoopbackError> read_packet() override {
    if (!peeked_) return std::unexpected(LoopbackError::Failed);
    LoopbackPacket p = packet_;
    p.volume = volume_;
    return p;
  }

  std::expected<void, LoopbackError> release_packet() override {
    if (!peeked_) return std::unexpected(LoopbackError::Failed);
    peeked_ = false;
    packet_ = {};
    if (pa_stream_drop(session_->stream()) < 0) return std::unexpected(LoopbackError::Failed);
    return {};
  }

 private:
  static void on_event(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
    auto* self = static_cast<PulseCapture*>(userdata);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK || index != self->sink_index_)
      return;
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
    if (pa_operation* op = pa_context_get_sink_info_by_index(c, index, &PulseCapture::on_volume, self))
      pa_operation_unref(op);
  }
  static void on_volume(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (eol != 0 || info == nullptr) return;
    static_cast<PulseCapture*>(userdata)->volume_ = monitor_volume(*info);
  }

  std::unique_ptr<PulseSession> session_;
  LoopbackFormat format_;
  uint32_t sink_index_;
  float volume_;
  size_t frame_bytes_;
  bool peeked_ = false;
  LoopbackPacket packet_;
};

class PulseLoopbackSource final : public LoopbackSource {
 public:
  explicit PulseLoopbackSource(LinuxLoopbackOptions options) : options_(std::move(options)) {}

  std::expected<std::unique_ptr<LoopbackCapture>, LoopbackError> start() override {
    auto session = std::make_unique<PulseSession>();
    if (session->loop() == nullptr) return std::unexpected(LoopbackError::Failed);
    auto deadline = [&] { return steady_clock::now() + options_.step_timeout; };

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "quartzNook");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quartzNook");
    pa_context* context = pa_context_new_with_proplist(pa_mainloop_get_api(session->loop()), "quartzNook", props);
    pa_proplist_free(props);
    if (context == nullptr) return std::unexpected(LoopbackError::Failed);
    session->set_context(context);
    const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
    if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(LoopbackError::NoServer);
    const bool settled = session->run_until(deadline(), [&] {
      const pa_context_state_t s = pa_context_get_state(context);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled || pa_context_get_state(context) != PA_CONTEXT_READY) return std::unexpected(LoopbackError::NoServer);

    std::optional<std::string> default_sink;
    pa_operation* info = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* i, void* userdata) {
          auto* out = static_cast<std::optional<std::string>*>(userdata);
          *out = (i != nullptr && i->default_sink_name != nullptr) ? std::string(i->default_sink_name) : "";
        },
        &default_sink);
    if (!session->finish(info, deadline()) || !default_sink) return std::unexpected(LoopbackError::Failed);
    if (default_sink->empty()) return std::unexpected(LoopbackError::NoDevice);

    SinkData sink;
    if (!session->finish(pa_context_get_sink_info_by_name(context, default_sink->c_str(), &on_sink_info, &sink),
                         deadline()))
      return std::unexpected(sink.done ? LoopbackError::NoDevice : LoopbackError::Failed);
    if (!sink.found || sink.monitor.empty() || !pa_sample_spec_valid(&sink.spec))
      return std::unexpected(LoopbackError::NoDevice);

    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sink.spec.rate, sink.spec.channels};
    pa_channel_map* map = pa_channel_map_valid(&sink.map) && sink.map.channels == spec.channels ? &sink.map : nullptr;
    pa_stream* stream = pa_stream_new(context, "quartzNook smart lyrics", &spec, map);
    if (stream == nullptr) return std::unexpected(LoopbackError::Failed);
    session->set_stream(stream);
    const auto fragment_us = std::chrono::duration_cast<std::chrono::microseconds>(options_.fragment).count();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(fragment_us), &spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, sink.monitor.c_str(), &attr, flags) < 0)
      return std::unexpected(LoopbackError::Failed);
    const bool ready = session->run_until(deadline(), [&] {
      const pa_stream_state_t s = pa_stream_get_state(stream);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) return std::unexpected(LoopbackError::Failed);

    return std::make_unique<PulseCapture>(std::move(session), sink);
  }

 private:
  LinuxLoopbackOptions options_;
};

}  // namespace

std::unique_ptr<LoopbackSource> make_linux_loopback_source(LinuxLoopbackOptions options) {
  return std::make_unique<PulseLoopbackSource>(std::move(options));
}

std::unique_ptr<LoopbackSource> make_loopback_source() { return make_linux_loopback_source(); }

}  // namespace qn::platform
