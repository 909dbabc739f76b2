#pragma once
// What a running process holds, from /proc: resident memory, open descriptors, threads and the CPU
// time it has used.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::soak {

struct ProcessFigures {
  int64_t resident_kib = 0;  // VmRSS
  int descriptors = 0;       // entries of /proc/PID/fd
  int threads = 0;           // entries of /proc/PID/task
  double cpu_seconds = 0;    // user + system time of every thread
};

// Empty when the process is gone.
std::optional<ProcessFigures> read_figures(pid_t pid);
std::string describe(const ProcessFigures& f);

// What each open descriptor refers to ("socket:[123]", a path, "anon_inode:[eventfd]"), sorted.
std::vector<std::string> descriptor_targets(pid_t pid);
// The entries of `later` that `earlier` does not hold (as many times as they are extra).
std::vector<std::string> added(std::vector<std::string> earlier, std::vector<std::string> later);

}  // namespace qn::soak
