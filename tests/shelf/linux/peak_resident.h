#pragma once
// What a piece of work costs in resident memory at its peak, measured in a forked child so the test
// process's own history does not count: the child resets its peak (clear_refs 5), runs the work and
// reports how far its peak rose above where it started, in MiB, through its exit code (255 when it
// could not tell). The child is ended with _exit.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/fork_child.h"

namespace qn::shelf::test {

// VmRSS or VmHWM of this process, in KiB.
inline std::optional<long> status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return std::nullopt;
}

// The rise of the peak resident size over the work, in MiB (at most 254); nothing when the work
// failed (it returns false) or the peak could not be read.
template <class Work>
std::optional<int> peak_rise_mib(Work work) {
  const int code = qn::test::in_child([&] {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "5", 1) != 1) return 255;
    ::close(fd);
    const auto start = status_kib("VmRSS");
    if (!start || !work()) return 255;
    const auto peak = status_kib("VmHWM");
    if (!peak) return 255;
    const long rise = (*peak - *start) / 1024;
    return static_cast<int>(rise < 0 ? 0 : rise > 254 ? 254 : rise);
  });
  if (code < 0 || code == 255) return std::nullopt;
  return code;
}

}  // namespace qn::shelf::test
