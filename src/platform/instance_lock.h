#pragma once
// Keeps the program to one instance per user: the first start takes a named lock and holds it for the
// life of the process; a later start finds it taken.
#include <memory>
#include <string_view>

namespace qn::platform {

enum class InstanceRole : unsigned char {
  First,           // the lock is ours
  AlreadyRunning,  // another process of this user holds it
  Unavailable,     // no lock can be had (another user holds its every place): the start must not go on
};

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // Takes the per-user lock `name` and keeps it until this object is gone (the entry routine keeps it
  // for the process life). A lock whose usual place is broken is taken in a second place; only when
  // that is held by someone else too is the answer Unavailable, never a silent First, since two
  // instances would be two writers of one configuration.
  virtual InstanceRole acquire(std::string_view name) = 0;
};

// The running system's lock.
[[nodiscard]] std::unique_ptr<InstanceLock> make_instance_lock();

}  // namespace qn::platform
