#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/linux/runtime_dir.h"

namespace qn::platform {
namespace {

// The lock file's answer; nothing when the file route cannot be used.
std::optional<InstanceRole> acquire_file(const std::filesystem::path& path, std::vector<int>& held) {
  // Close-on-exec: a program we start (the installer) must not inherit the lock and outlive us with it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::nullopt;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    held.push_back(fd);
    return InstanceRole::First;
  }
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return InstanceRole::AlreadyRunning;
  return std::nullopt;
}

}  // namespace

LinuxInstanceLock::LinuxInstanceLock() : env_(process_environment()) {}
LinuxInstanceLock::LinuxInstanceLock(EnvLookup env) : env_(std::move(env)) {}

LinuxInstanceLock::~LinuxInstanceLock() {
  for (int fd : held_) ::close(fd);
}

InstanceRole LinuxInstanceLock::acquire(std::string_view name) {
  // A name that is not a plain file name is the caller's mistake, not something a user can do.
  if (!linux_impl::valid_object_name(name)) return InstanceRole::First;
  const std::string file_name = std::string(name) + ".lock";
  if (auto dir = linux_impl::private_runtime_dir(env_)) {
    if (auto role = acquire_file(*dir / file_name, held_)) return *role;
  }
  return acquire_abstract(file_name);
}

InstanceRole LinuxInstanceLock::acquire_abstract(const std::string& file_name) {
  auto addr = linux_impl::abstract_socket_address(linux_impl::abstract_socket_name(env_, file_name));
  if (!addr) return InstanceRole::Unavailable;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return InstanceRole::Unavailable;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr->addr), addr->length) == 0) {
    // Listening, so that a later start can connect and see who holds the name. Nobody accepts: a
    // later start only needs the connection's credentials.
    if (::listen(fd, 64) == 0) {
      held_.push_back(fd);
      return InstanceRole::First;
    }
    ::close(fd);
    return InstanceRole::Unavailable;
  }
  const int bind_error = errno;
  ::close(fd);
  if (bind_error != EADDRINUSE) return InstanceRole::Unavailable;

  const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return InstanceRole::Unavailable;
  int r;
  do {
    r = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr->addr), addr->length);
  } while (r != 0 && errno == EINTR);
  InstanceRole role = InstanceRole::Unavailable;
  if (r == 0) {
    if (linux_impl::peer_uid_is(probe, ::geteuid())) role = InstanceRole::AlreadyRunning;
  } else if (errno == EAGAIN) {
    // The holder's backlog is full: only starts that connected and left fill it, and the holder
    // never accepts, so this is our own instance after many starts.
    role = InstanceRole::AlreadyRunning;
  }
  ::close(probe);
  return role;
}

std::unique_ptr<InstanceLock> make_instance_lock() { return std::make_unique<LinuxInstanceLock>(); }

}  // namespace qn::platform
