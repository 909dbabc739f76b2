#pragma once
// The thread of a worker that serves one channel: it owns the channel's receiving end and serves
// the requests until the channel closes, which is also how it is stopped: the feature's handle holds
// the sending end, and dropping it (the last sender gone) ends the worker once the queue is empty.
// Nobody joins it.
#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "base/channel.h"
#include "base/thread.h"

namespace qn {

// Runs serve(requests) on a detached thread named `name` (spawn_named: its guard included). When no
// thread could be started the error comes back and `requests` is dropped, so every sender of the
// channel is disconnected: the caller gives its feature's absent service rather than a handle whose
// sends go nowhere.
template <class T>
[[nodiscard]] std::expected<void, std::error_code> spawn_channel_worker(
    std::string name, Receiver<T> requests, std::move_only_function<void(Receiver<T>)> serve) {
  return spawn_detached(std::move(name), [requests = std::move(requests), serve = std::move(serve)]() mutable {
    serve(std::move(requests));
  });
}

}  // namespace qn
