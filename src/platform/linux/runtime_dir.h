#pragma once
// The per-user folder that holds the single-instance lock and the message-window sockets.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/environment.h"

namespace qn::platform::linux_impl {

// $XDG_RUNTIME_DIR/quartzNook when the runtime folder is usable (absolute, a folder owned by this
// user), else <temp>/quartzNook-<uid>. The folder is created owner-only; an existing one must be a
// real folder (not a link) owned by this user without group or other access, since the temporary
// folder is shared and anyone could have made that name first.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> private_runtime_dir(const EnvLookup& env);

// Where the lock and the windows go when that folder cannot be had (anyone can make
// <temp>/quartzNook-<uid> first when XDG_RUNTIME_DIR is unset), or when a name in it is taken by
// something that is not ours to use: the abstract socket namespace, which nobody can squat in a way
// that goes unnoticed, since every user of these names checks the peer's credentials. The name is
// made from this user and the folder that was meant, so every start in the same environment meets
// the same names, and tests with folders of their own do not meet each other. Leaves the file system
// alone; the kernel drops a name with its socket.
//
// The result starts with the NUL byte that marks an abstract address; `file_name` is the name the
// object would have had in the folder ("QuartzNook.SingleInstance.lock").
std::string abstract_socket_name(const EnvLookup& env, std::string_view file_name);

// A Unix socket address and its length: a file in the private folder, or an abstract name.
struct SocketAddress {
  sockaddr_un addr{};
  socklen_t length = 0;
};
[[nodiscard]] std::expected<SocketAddress, std::error_code> file_socket_address(const std::filesystem::path& path);
[[nodiscard]] std::expected<SocketAddress, std::error_code> abstract_socket_address(std::string_view name);

// Whether the process at the other end of the connected socket `fd` runs as `user`.
bool peer_uid_is(int fd, uid_t user);

// Names of locks and windows become file names: only letters, digits, '.', '_' and '-', not
// starting with a dot, at most 64 bytes.
bool valid_object_name(std::string_view name);

}  // namespace qn::platform::linux_impl
