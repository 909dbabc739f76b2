/*
 * Opens folders and URIs by passing them to xdg-open as a child process. Both entry points check
 * their argument first and then share start_opener, whose true result means that the program was
 * started, not that anything was opened.
 */
#include "platform/linux/shell.h"

#include <vector>

#include "platform/linux/launcher.h"

namespace qn::platform {

LinuxShell::LinuxShell() : env_(process_environment()) {}
LinuxShell::LinuxShell(EnvLookup env) : env_(std::move(env)) {}

bool LinuxShell::is_uri(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  // Only the scheme is checked, not what follows the colon: "a/b:c" fails on its slash, while "x:"
  // passes.
  for (char c : text.substr(1, colon - 1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool LinuxShell::open(const std::filesystem::path& folder) {
  // An absolute path starts with a slash and a URI with a letter, so xdg-open cannot take either
  // for an option.
  if (!folder.is_absolute()) return false;
  return start_opener(folder.string());
}

bool LinuxShell::open_uri(std::string_view uri) {
  if (!is_uri(uri)) return false;
  return start_opener(std::string(uri));
}

bool LinuxShell::start_opener(std::string argument) {
  const auto opener = find_program("xdg-open", env_);
  if (!opener) return false;
  const std::vector<std::string> args{std::move(argument)};
  auto pid = LinuxLauncher::spawn(*opener, args, {.quiet = true});
  if (!pid) return false;
  // An exited child stays a zombie until it is waited for; doing that in the background keeps the
  // caller from waiting for xdg-open.
  LinuxLauncher::reap_in_background(*pid);
  return true;
}

std::unique_ptr<Shell> make_shell() { return std::make_unique<LinuxShell>(); }

}  // namespace qn::platform
