#pragma once
// Keeps the program to one instance per user: the first start takes a named lock and holds it for the
// life of the process; a later start finds it taken.
#include <string_view>
#include <memory>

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

// The running system's lock.
[[nodiscard]] std::unique_ptr<InstanceLock> make_instance_lock();

}  // namespace qn::platform
