#pragma once
// Keeps the program to one instance per user: the first start takes a named lock and holds it for the
// life of the process; a later start finds it taken.
#include <string_view>
#include <vector>

#include "platform/known_folders.h"

namespace qn::platform {

enum class InstanceRole : unsigned char { First, AlreadyRunning };

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // Takes the per-user lock `name` and keeps it until this object is gone (the entry routine keeps it
  // for the process life). AlreadyRunning only when another process holds it; a lock that cannot be
  // made at all counts as First, so a broken runtime folder never keeps the program from starting.
  virtual InstanceRole acquire(std::string_view name) = 0;
};

// Linux: flock on "<name>.lock" in the private runtime folder ($XDG_RUNTIME_DIR/quartzNook, else an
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
