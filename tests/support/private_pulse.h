#pragma once
// A private PulseAudio server for one test binary's fixture: its own runtime folder, home and socket,
// no configuration file, one null sink "qn_null" (no sound hardware needed) and anonymous access on
// its socket. Stopped on destruction.
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qn::test {

class PrivatePulse {
 public:
  PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // "unix:/…/native"; empty when the server did not start.
  const std::string& server() const { return server_; }
  // The socket path in the form libpulse's PULSE_SERVER takes.
  std::string env() const { return "PULSE_SERVER=" + server_; }

  // pactl against this server; its exit code, or its standard output.
  int pactl(const std::vector<std::string>& args) const;
  std::string pactl_output(const std::string& args) const;

  // A file of a 440 Hz tone, `seconds` long at `amplitude` (0..1 of full scale), made once per value.
  std::string tone_file(double seconds, double amplitude);
  // Plays a file into the default sink until the returned process is stopped or the file ends.
  std::optional<ChildProcess> play(const std::string& file) const;

 private:
  TempDir dir_;
  std::optional<ChildProcess> daemon_;
  std::string server_;
};

}  // namespace qn::test
