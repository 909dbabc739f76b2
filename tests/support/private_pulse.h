#pragma once
// A private PulseAudio server for one test binary's fixture: its own runtime folder, home and socket,
// no configuration file, one null sink "qn_null" (no sound hardware needed; its format may be
// chosen) and anonymous access on its socket. Stopped on destruction.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qn::test {

class PrivatePulse {
 public:
  // `sink_args` go to the null sink's module ("rate=48000 channels=1").
  explicit PrivatePulse(const std::string& sink_args = "");
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  static constexpr const char* SINK = "qn_null";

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
  // A sine tone of `frequency` Hz at half of full scale played into the sink (module-sine) until
  // unload_module with the returned module index; empty when the module did not load.
  std::optional<std::string> play_sine(int frequency) const;
  void unload_module(const std::string& index) const;

  // Stops the server now (the server going away under its clients).
  void stop() { daemon_.reset(); }

 private:
  TempDir dir_;
  std::optional<ChildProcess> daemon_;
  std::string server_;
};

// One server for a whole test suite: a suite's fixture derives from this and reaches it as pulse_.
// Its tests leave the sink as they found it.
class PulseSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pulse_ = std::make_unique<PrivatePulse>(); }
  static void TearDownTestSuite() { pulse_.reset(); }
  void SetUp() override { ASSERT_FALSE(pulse_->server().empty()) << "pulseaudio did not start"; }
  static inline std::unique_ptr<PrivatePulse> pulse_;
};

}  // namespace qn::test
