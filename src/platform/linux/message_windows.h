#pragma once
#include <sys/types.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/linux/runtime_dir.h"
#include "platform/message_windows.h"

namespace qn::platform {

// One Unix-domain seqpacket socket "<name>.window" per window in the private runtime folder
// ($XDG_RUNTIME_DIR/quartzNook, else an owner-only folder under the temporary folder), the socket file
// itself 0600. Both ends check the other's credentials (SO_PEERCRED): the window takes messages only
// from processes of its own user, and find/post talk only to a window owned by that user. A socket
// file left by a crashed owner is taken over by the next create. Where the folder is refused, or
// something that is not a socket holds the name in it, the window listens on its abstract name
// (linux_impl::abstract_socket_name) instead; find and post try the file, then that name.
class LinuxMessageWindows final : public MessageWindows {
 public:
  LinuxMessageWindows();  // the process environment, the effective user
  // `user` is the one user both ends accept; tests pass another to see a stranger turned away.
  explicit LinuxMessageWindows(EnvLookup env, uid_t user);

  [[nodiscard]] std::expected<std::unique_ptr<MessageWindow>, std::error_code> create(std::string_view name) override;
  bool find(std::string_view name) override;
  [[nodiscard]] std::expected<void, std::error_code> post(std::string_view name, uint32_t id, uint64_t wparam,
                                                          int64_t lparam) override;

 private:
  [[nodiscard]] std::expected<std::filesystem::path, std::error_code> socket_path(std::string_view name) const;
  [[nodiscard]] std::expected<linux_impl::SocketAddress, std::error_code> abstract_address(std::string_view name) const;
  [[nodiscard]] std::expected<int, std::error_code> connect_to(const linux_impl::SocketAddress& addr) const;
  [[nodiscard]] std::expected<int, std::error_code> connect_to(std::string_view name) const;
  [[nodiscard]] std::expected<std::unique_ptr<MessageWindow>, std::error_code> listen_on(
      const linux_impl::SocketAddress& addr, const std::filesystem::path& file);

  EnvLookup env_;
  uid_t user_;
};

}  // namespace qn::platform
