#pragma once
#include <vector>

#include "platform/environment.h"
#include "platform/instance_lock.h"

namespace qn::platform {

// flock on "<name>.lock" in the private runtime folder ($XDG_RUNTIME_DIR/quartzNook, else an
// owner-only folder under the temporary folder). The kernel drops the lock when the process ends, even
// by a crash, so a dead instance never blocks the next one.
//
// When that folder is refused (a link, open to others, not ours: someone made it first) or the lock
// file cannot be opened (a link or a folder in its place), the lock is a listening socket bound to an
// abstract name instead (linux_impl::abstract_socket_name); a name that is bound already belongs to
// the running instance when the listener's credentials are ours, and to a squatter otherwise, which
// makes the lock Unavailable.
class LinuxInstanceLock final : public InstanceLock {
 public:
  LinuxInstanceLock();  // the process environment
  explicit LinuxInstanceLock(EnvLookup env);
  ~LinuxInstanceLock() override;
  LinuxInstanceLock(const LinuxInstanceLock&) = delete;
  LinuxInstanceLock& operator=(const LinuxInstanceLock&) = delete;

  InstanceRole acquire(std::string_view name) override;

 private:
  InstanceRole acquire_abstract(const std::string& file_name);

  EnvLookup env_;
  std::vector<int> held_;  // descriptors whose lock we own
};

}  // namespace qn::platform
