#pragma once
// Helpers for tests that drive other programs on a private display: run a command and take its
// output, start a program with extra environment variables, wait for a condition another process
// brings about.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.h"

namespace qn::test {

// Runs `command` through /bin/sh (test commands only, never program input) and returns its stdout.
std::string output_of(const std::string& command);

// Starts argv[0] (looked up in PATH) with the process environment, where `extra_env` entries
// ("NAME=value") replace variables of the same name and a bare "NAME" removes one; `stdin_fd` (if
// >= 0) becomes its stdin, `stderr_fd` (if >= 0) its standard error. -1 when it could not be started.
pid_t spawn_with_env(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                     int stdin_fd = -1, int stderr_fd = -1);

// The environment of the program under test on a desktop of its own: the display, a home with its
// configuration folder, a private runtime folder in it (made here, 0700) and the session bus.
std::vector<std::string> program_environment(const std::filesystem::path& home, const std::string& display,
                                             const std::string& bus_address);

// Polls until `ready` holds or `limit` (stretched by the deadline scale) has gone by. For waiting on
// other processes, never on a rule of our own (those run on a test clock).
template <class F>
bool eventually(F ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace qn::test
