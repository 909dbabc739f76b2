#pragma once
// POSIX sockets behind platform/net.h. Every descriptor is made close-on-exec; writes use
// MSG_NOSIGNAL, so a peer that went away gives EPIPE instead of killing the process; waits are
// one poll() on the descriptor and, when the wait has one, the eventfd of its Wakeup.
#include "platform/net.h"

namespace qn::platform {

class LinuxNetwork final : public Network {
 public:
  NetResult<std::unique_ptr<TcpListener>> listen_tcp(const std::string& ip, uint16_t port, int backlog) override;
  NetResult<std::unique_ptr<TcpStream>> connect_tcp(const SocketAddress& to,
                                                    std::chrono::milliseconds timeout) override;
  NetResult<std::unique_ptr<UdpSocket>> open_multicast(const std::string& group, uint16_t port) override;
  NetResult<std::unique_ptr<Wakeup>> make_wakeup() override;
};

}  // namespace qn::platform
