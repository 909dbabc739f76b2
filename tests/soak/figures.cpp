/*
 * Takes snapshots of a running process from the text files and links under /proc, so that two
 * moments can be compared. read_figures yields counts and CPU time, which describe turns into one
 * line. descriptor_targets names each open descriptor, looking sockets up by inode, and added
 * tells which names a later list has gained.
 */
#include "soak/figures.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qn::soak {
namespace {

namespace fs = std::filesystem;

std::optional<int> count_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // The folder cannot be listed, for example because the process has ended; an empty result keeps
  // that apart from a count of 0.
  if (ec) return std::nullopt;
  int n = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    ++n;
  }
  return n;
}

}  // namespace

std::optional<ProcessFigures> read_figures(pid_t pid) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  ProcessFigures f;
  std::ifstream status(proc / "status");
  bool resident = false;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      // stoll skips the leading blanks and stops before the unit: "VmRSS:   5120 kB" gives 5120.
      f.resident_kib = std::stoll(line.substr(6));
      resident = true;
    }
  }
  // A zombie has no resident set and no descriptors left.
  if (!resident) return std::nullopt;
  const auto fds = count_entries(proc / "fd");
  const auto tasks = count_entries(proc / "task");
  if (!fds || !tasks) return std::nullopt;
  f.descriptors = *fds;
  f.threads = *tasks;
  // utime and stime are fields 14 and 15; the command name (field 2) may hold spaces, so count
  // from the closing parenthesis.
  std::ifstream stat_file(proc / "stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The last parenthesis counts, since the command name may contain one itself.
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    // Skipping ") " puts the state, field 3, first, which is why the loop starts at 3.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    // Both are in clock ticks: 250 ticks at 100 a second are 2.5 s.
    f.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return f;
}

std::string describe(const ProcessFigures& f) {
  return fmt::format("resident {:.1f} MiB, {} descriptors, {} threads, {:.2f} s of CPU",
                     static_cast<double>(f.resident_kib) / 1024.0, f.descriptors, f.threads, f.cpu_seconds);
}

namespace {

// What a socket is, from the tables of this network namespace: a Unix socket's path (or its
// peer's), a TCP or UDP socket's local address, a netlink socket's family.
std::string socket_kind(const std::string& inode) {
  // The inode sits in the seventh column of the unix table and in the tenth of the others. A table
  // that is absent just yields no lines.
  for (const char* table : {"unix", "tcp", "tcp6", "udp", "udp6", "netlink"}) {
    std::ifstream in(fs::path("/proc/net") / table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      const std::string t(table);
      if (t == "unix" && f.size() >= 7 && f[6] == inode) return "unix " + (f.size() >= 8 ? f[7] : "(unnamed)");
      if ((t.rfind("tcp", 0) == 0 || t.rfind("udp", 0) == 0) && f.size() >= 10 && f[9] == inode)
        return t + " " + f[1] + " -> " + f[2] + " state " + f[3];
      if (t == "netlink" && f.size() >= 10 && f[9] == inode) return "netlink family " + f[1];
    }
  }
  return "socket";
}

}  // namespace

std::vector<std::string> descriptor_targets(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    // A descriptor may be closed between listing and reading; "?" keeps its place in the list.
    std::string name = link_ec ? "?" : target.string();
    // "socket:[123]" has 12 characters, so 12 - 9 = 3 of them from position 8 give "123".
    if (name.rfind("socket:[", 0) == 0) name += " " + socket_kind(name.substr(8, name.size() - 9));
    targets.push_back(name);
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

// Both lists are copies, sorted because set_difference needs it; from {a} to {a, a, b} the result
// is {a, b}.
std::vector<std::string> added(std::vector<std::string> earlier, std::vector<std::string> later) {
  std::sort(earlier.begin(), earlier.end());
  std::sort(later.begin(), later.end());
  std::vector<std::string> out;
  std::set_difference(later.begin(), later.end(), earlier.begin(), earlier.end(), std::back_inserter(out));
  return out;
}

}  // namespace qn::soak
