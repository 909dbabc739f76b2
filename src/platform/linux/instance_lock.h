#pragma once
#include <vector>

#include "platform/environment.h"
#include "platform/instance_lock.h"

namespace qn::platform {

// flock on "<name>.lock" in the private runtime folder ($XDG_RUNTIME_DIR/quartzNook, else an
// owner-only folder under the temporary folder). The kernel drops the lock when the process ends, even
// by a crash, so a dead instance never blocks the next one.
class LinuxInstanceLock final : public InstanceLock {
 public:
  LinuxInstanceLock();  // the process environment
  explicit LinuxInstanceLock(EnvLookup env);
  ~LinuxInstanceLock() override;
  LinuxInstanceLock(const LinuxInstanceLock&) = delete;
  LinuxInstanceLock& operator=(const LinuxInstanceLock&) = delete;

  InstanceRole acquire(std::string_view name) override;

 private:
  EnvLookup env_;
  std::vector<int> held_;  // descriptors whose lock we own
};

}  // namespace qn::platform
