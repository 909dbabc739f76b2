#pragma once
// This process's threads by the name the kernel keeps for them (`spawn_named`'s name, cut to its
// length), read from /proc/self/task. A thread is gone from there only once everything it ran on
// its way out is done (its thread-local destructors, a library's per-thread clean-up), so a test
// can wait there for a detached worker to have ended.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/thread.h"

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

}  // namespace qn::test
