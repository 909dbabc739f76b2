/*
 * Runs a PulseAudio daemon whose home, runtime and config folders lie in one temporary folder, and
 * drives it through pactl and paplay child processes. The constructor sets server_ last, once
 * pactl has reached the daemon, so a failed start shows as an empty server_; the other calls build
 * their command lines from it. tone_file writes a WAV file into the same folder for play to
 * stream, while play_sine has the server make the tone and returns the index unload_module needs.
 */
#include "support/private_pulse.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "support/desktop.h"

namespace qn::test {
namespace {

// Low byte first, as WAV wants, whatever the host's byte order: 44100 (0xAC44) goes out as 44 AC.
void put16(std::ofstream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.write(b, 2);
}
void put32(std::ofstream& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

PrivatePulse::PrivatePulse(const std::string& sink_args) {
  if (dir_.path().empty()) return;
  const auto root = dir_.path();
  std::filesystem::create_directories(root / "run");
  std::filesystem::create_directories(root / "config");
  const std::string socket = (root / "native").string();
  // Through env(1): the daemon gets its own folders and no session bus to announce itself on.
  daemon_ = ChildProcess::start(
      {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "PULSE_SERVER", "HOME=" + root.string(),
       "XDG_RUNTIME_DIR=" + (root / "run").string(), "XDG_CONFIG_HOME=" + (root / "config").string(), "pulseaudio",
       "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disallow-exit=yes",
       "--log-target=file:" + (root / "pulse.log").string(),
       "--load=module-null-sink sink_name=" + std::string(SINK) + (sink_args.empty() ? "" : " " + sink_args),
       "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
  if (!daemon_) return;
  const std::string server = "unix:" + socket;
  if (eventually(
          [&] {
            return ChildProcess::run({"pactl", "--server=" + server, "info"}) == 0;
          },
          std::chrono::seconds(15)))
    server_ = server;
}

int PrivatePulse::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl", "--server=" + server_};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess::run(argv);
}

// `args` is pasted into a single shell-style command string, so it splits at spaces, unlike the
// separate arguments pactl() takes.
std::string PrivatePulse::pactl_output(const std::string& args) const {
  return output_of("pactl --server='" + server_ + "' " + args + " 2>/dev/null");
}

std::string PrivatePulse::tone_file(double seconds, double amplitude) {
  const auto path = dir_.path() / ("tone-" + std::to_string(seconds) + "-" + std::to_string(amplitude) + ".wav");
  // std::to_string keeps six decimals, so values that differ only beyond those share one file.
  if (std::filesystem::exists(path)) return path.string();
  constexpr uint32_t rate = 44100;
  const auto frames = static_cast<uint32_t>(seconds * rate);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  // The size counts what follows this field: 36 more header bytes and 4 bytes a frame. One second
  // is 44100 frames, giving 176436.
  put32(out, 36 + frames * 4);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 2);  // stereo
  put32(out, rate);
  put32(out, rate * 4);
  put16(out, 4);
  put16(out, 16);
  out.write("data", 4);
  put32(out, frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const double s = amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / rate);
    // An amplitude up to 1 stays within ±32767. The step through int16_t keeps the two's
    // complement bits, so -1 is stored as 0xFFFF.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767)));
    put16(out, v);
    put16(out, v);
  }
  return path.string();
}

std::optional<ChildProcess> PrivatePulse::play(const std::string& file) const {
  return ChildProcess::start({"paplay", "--server=" + server_, "--latency-msec=50", file});
}

std::optional<std::string> PrivatePulse::play_sine(int frequency) const {
  std::string index =
      pactl_output("load-module module-sine sink=" + std::string(SINK) + " frequency=" + std::to_string(frequency));
  while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
  if (index.empty()) return std::nullopt;
  return index;
}

void PrivatePulse::unload_module(const std::string& index) const { (void)pactl({"unload-module", index}); }

}  // namespace qn::test
