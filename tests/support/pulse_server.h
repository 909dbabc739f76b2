#pragma once
// A private PulseAudio server for one test: its own runtime folder, home and socket, one null sink
// as the default output, no modules beyond those. Started on construction (ready once its socket
// answers), stopped on destruction. Clients reach it through server() (libpulse's server string)
// or the environment of client_env().
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qn::test {

struct PulseOptions {
  uint32_t rate = 48000;
  uint32_t channels = 2;
};

class PrivatePulse {
 public:
  explicit PrivatePulse(PulseOptions options = {});
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // "unix:<folder>/native"; empty when the server could not be started.
  const std::string& server() const { return server_; }
  // The null sink, the server's default output.
  static constexpr const char* SINK = "qn_null";
  // PULSE_SERVER, and a home and runtime folder of the server's own, for a client process.
  std::vector<std::string> client_env() const;

  // pactl against this server: its exit status, or what it printed (empty on a failure).
  int pactl(const std::vector<std::string>& args) const;
  std::optional<std::string> pactl_output(const std::vector<std::string>& args) const;
  // A sine tone of `frequency` Hz (amplitude 0.5) played into the sink until unload_module.
  std::optional<std::string> play_sine(int frequency) const;
  void unload_module(const std::string& id) const;
  // The sink's volume as a fraction (1 = 100 %).
  bool set_sink_volume(double fraction) const;
  std::optional<double> sink_volume() const;
  std::optional<bool> sink_muted() const;

  // Stops the server now (the server going away under its clients).
  void stop() { daemon_.reset(); }

 private:
  std::vector<std::string> pactl_argv(const std::vector<std::string>& args) const;
  TempDir dir_;
  std::optional<ChildProcess> daemon_;
  std::string server_;
};

}  // namespace qn::test
