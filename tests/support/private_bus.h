#pragma once
// A private D-Bus session daemon for one test: started on construction, stopped on destruction.
#include <optional>
#include <string>

#include "support/child_process.h"

namespace qn::test {

class PrivateBus {
 public:
  PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon could not be started.
  const std::string& address() const { return address_; }
  // Stops the daemon now (the bus going away under its clients).
  void stop() { daemon_.reset(); }

 private:
  std::optional<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace qn::test
