/*
 * Starts a PulseAudio daemon in a temporary folder and waits for its socket to accept a connection
 * before filling in server_. That string is the mark of a usable server: the pactl calls check it
 * first and report failure while it is empty. They all go through pactl_argv, which puts
 * client_env in front of the command, and the volume, mute and sine helpers are built on them by
 * passing arguments or parsing the printed text.
 */
#include "support/pulse_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qn::test {
namespace {

// Probes by connecting and closing at once, without speaking the protocol: a connection is
// accepted only when a process is listening, whereas a socket file may merely exist.
bool socket_answers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte must stay free for the terminating null, which the zeroed addr supplies since copy()
  // adds none. With Linux's 108-byte sun_path, 107 characters fit and 108 are refused.
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return false;
  }
  path.copy(addr.sun_path, path.size());
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

PrivatePulse::PrivatePulse(PulseOptions options) {
  if (dir_.path().empty()) return;
  const std::string home = (dir_.path() / "home").string();
  const std::string run = (dir_.path() / "run").string();
  const std::string socket = (dir_.path() / "native").string();
  mkdir(home.c_str(), 0700);
  mkdir(run.c_str(), 0700);
  // The null sink is loaded before the socket, so a socket that answers means a sink is there.
  daemon_ = ChildProcess::start({"env", "HOME=" + home, "XDG_RUNTIME_DIR=" + run, "XDG_CONFIG_HOME=" + home,
                                 "PULSE_RUNTIME_PATH=" + run, "pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                 "-n", "--use-pid-file=no", "--disallow-module-loading=no",
                                 "--load=module-null-sink sink_name=" + std::string(SINK) +
                                     " rate=" + std::to_string(options.rate) +
                                     " channels=" + std::to_string(options.channels),
                                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
  if (!daemon_) return;
  // A server that is not up within 10 s is not coming.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!socket_answers(socket)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // Stops a daemon that runs but never answered, so it does not linger beside an object whose
      // server_ is empty.
      daemon_.reset();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server_ = "unix:" + socket;
}

std::vector<std::string> PrivatePulse::client_env() const {
  return {"PULSE_SERVER=" + server_, "PULSE_RUNTIME_PATH=" + (dir_.path() / "run").string(),
          "PULSE_COOKIE=" + (dir_.path() / "home" / "cookie").string()};
}

// The variables are set through env(1) for the one child, leaving the test process's own
// environment untouched.
std::vector<std::string> PrivatePulse::pactl_argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"env"};
  for (const auto& e : client_env()) argv.push_back(e);
  argv.push_back("pactl");
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

int PrivatePulse::pactl(const std::vector<std::string>& args) const {
  // Without this check pactl would run with an empty PULSE_SERVER, naming no server of this
  // object.
  if (server_.empty()) return -1;
  return ChildProcess::run(pactl_argv(args));
}

std::optional<std::string> PrivatePulse::pactl_output(const std::vector<std::string>& args) const {
  if (server_.empty()) return std::nullopt;
  return ChildProcess::output(pactl_argv(args));
}

std::optional<std::string> PrivatePulse::play_sine(int frequency) const {
  // load-module prints the new module's index followed by a newline; the bare number is what
  // unload-module takes.
  auto id = pactl_output({"load-module", "module-sine", std::string("sink=") + SINK,
                          "frequency=" + std::to_string(frequency)});
  if (!id) return std::nullopt;
  while (!id->empty() && (id->back() == '\n' || id->back() == ' ')) id->pop_back();
  return id;
}

void PrivatePulse::unload_module(const std::string& id) const { (void)pactl({"unload-module", id}); }

bool PrivatePulse::set_sink_volume(double fraction) const {
  // PulseAudio counts 65536 as 100 %. Adding 0.5 before the cast rounds a non-negative fraction to
  // the nearest step: 0.5 becomes 32768.
  const auto raw = static_cast<long>(fraction * 65536.0 + 0.5);
  return pactl({"set-sink-volume", SINK, std::to_string(raw)}) == 0;
}

std::optional<double> PrivatePulse::sink_volume() const {
  auto text = pactl_output({"get-sink-volume", SINK});
  if (!text) return std::nullopt;
  // "Volume: front-left: 32768 /  50% / -18.06 dB, ..." — the first raw value.
  const auto colon = text->find(':', text->find("front-left"));
  // This also covers text without "front-left": the inner find gives npos, and a search starting
  // there finds nothing.
  if (colon == std::string::npos) return std::nullopt;
  // strtod skips the padding and stops after the digits, so " 32768 /  50%" gives 32768 and the
  // result is 0.5.
  return std::strtod(text->c_str() + colon + 1, nullptr) / 65536.0;
}

std::optional<bool> PrivatePulse::sink_muted() const {
  auto text = pactl_output({"get-sink-mute", SINK});
  if (!text) return std::nullopt;
  return text->find("yes") != std::string::npos;
}

}  // namespace qn::test
