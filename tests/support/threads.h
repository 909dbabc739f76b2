#pragma once
// This process's threads by the name the kernel keeps for them (`spawn_named`'s name, cut to its
// length), read from /proc/self/task. A thread is gone from there only once everything it ran on
// its way out is done (its thread-local destructors, a library's per-thread clean-up), so a test
// can wait there for a detached worker to have ended. And a child process in which no thread can
// start, for the paths taken when a worker's thread cannot be created.
#include <pthread.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/thread.h"
#include "support/fork_child.h"

namespace qn::test {

// The /proc/self/task folders of the threads named `name` now.
inline std::vector<std::filesystem::path> threads_named(std::string_view name) {
  const std::string kept = os_thread_name_for(name);
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == kept) found.push_back(task.path());
  }
  return found;
}

// Runs `body` (returning an exit code) in a forked child where every new thread fails to start as
// it does when the system has none left to give (pthread_create's EAGAIN): the default stack is
// made larger than the address space. Returns the child's exit code (in_child); 99 when the child
// could not be set up.
template <typename F>
int without_new_threads(F body) {
  return in_child([&] {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 99;
    const bool refused =
        pthread_attr_setstacksize(&attr, std::size_t{1} << 50) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    return refused ? body() : 99;
  });
}

}  // namespace qn::test
