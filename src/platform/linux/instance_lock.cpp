#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/runtime_dir.h"

namespace qn::platform {
LinuxInstanceLock::LinuxInstanceLock() : env_(process_environment()) {}
LinuxInstanceLock::LinuxInstanceLock(EnvLookup env) : env_(std::move(env)) {}

LinuxInstanceLock::~LinuxInstanceLock() {
  for (int fd : held_) ::close(fd);
}

InstanceRole LinuxInstanceLock::acquire(std::string_view name) {
  if (!linux_impl::valid_object_name(name)) return InstanceRole::First;
  auto dir = linux_impl::private_runtime_dir(env_);
  if (!dir) return InstanceRole::First;
  auto path = *dir / (std::string(name) + ".lock");
  // Close-on-exec: a program we start (the installer) must not inherit the lock and outlive us with it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceRole::First;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    held_.push_back(fd);
    return InstanceRole::First;
  }
  int err = errno;
  ::close(fd);
  return err == EWOULDBLOCK ? InstanceRole::AlreadyRunning : InstanceRole::First;
}

std::unique_ptr<InstanceLock> make_instance_lock() { return std::make_unique<LinuxInstanceLock>(); }

}  // namespace qn::platform
