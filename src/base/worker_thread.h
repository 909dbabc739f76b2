#pragma once
// The thread of a worker that serves one channel: it owns the channel's receiving end and ends when
// the last sender is gone. Nobody joins it.
#include <memory>
#include <string>
#include <utility>

#include "base/channel.h"
#include "base/thread.h"

namespace qn {

// Runs body(receiver) on a detached thread named `name`. `body` must not throw. False when no
// thread could be started: the receiver is then dropped, so every later send fails quietly.
template <class T, class Body>
bool spawn_detached_worker(std::string name, Receiver<T> receiver, Body body) {
  // std::function wants a copyable body; the move-only parts travel in shared boxes.
  auto inbox = std::make_shared<Receiver<T>>(std::move(receiver));
  auto work = std::make_shared<Body>(std::move(body));
  auto thread = spawn_named(std::move(name), [inbox, work] { (*work)(std::move(*inbox)); });
  if (!thread) return false;
  thread->detach();
  return true;
}

}  // namespace qn
