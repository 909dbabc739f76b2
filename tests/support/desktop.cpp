/*
 * Runs commands and starts programs for tests, and builds the environment for a program under
 * test. The list from program_environment() has the form spawn_with_env() takes as `extra_env`,
 * which is merged over this process's own variables.
 */
#include "support/desktop.h"

#include <map>
#include <optional>

#include <spawn.h>

#include <cstdio>

extern char** environ;

namespace qn::test {

// Collects standard output until the command closes it. The exit status is dropped, so a command
// that could not be run and one that printed nothing both give an empty string.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

pid_t spawn_with_env(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                     int stdin_fd, int stderr_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Later entries win; a bare name removes the variable.
  std::map<std::string, std::optional<std::string>> changes;
  for (const auto& x : extra_env) {
    const auto eq = x.find('=');
    // A bare name is stored as nullopt, distinct from "NAME=" which sets an empty value. {"A=1",
    // "A"} removes A, while {"A", "A=2"} leaves A=2.
    changes[x.substr(0, eq)] = eq == std::string::npos ? std::nullopt : std::optional<std::string>(x);
  }
  std::vector<std::string> env_store;
  for (const auto& [name, entry] : changes) {
    if (entry) env_store.push_back(*entry);
  }
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (!changes.contains(entry.substr(0, entry.find('=')))) env_store.push_back(entry);
  }
  // Pointers are taken only once env_store is complete, since a growing vector moves its strings
  // and would leave earlier pointers dangling.
  std::vector<char*> env;
  for (auto& e : env_store) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than -1, and `pid` is not to be relied on after a
  // failure, so it is set again.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::vector<std::string> program_environment(const std::filesystem::path& home, const std::string& display,
                                             const std::string& bus_address) {
  const auto runtime = home / "run";
  std::filesystem::create_directories(runtime);
  // Sets the mode explicitly because create_directories follows the umask, and a folder left from
  // before keeps its old mode. The .config folder is only named, not created.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  return {"DISPLAY=" + display, "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_address};
}

}  // namespace qn::test
