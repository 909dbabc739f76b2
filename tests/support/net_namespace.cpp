/*
 * Runs a function in a forked child that has a network namespace of its own, and brings the
 * resulting text back to the parent through a pipe. The child enters the namespace, brings
 * loopback up, adds a multicast route and only then calls the function; the first step that fails
 * ends the chain. Throughout, an empty string means success and other text says what failed. Only
 * the child changes namespace, so the caller's network stays as it was.
 */
#include "support/net_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace qn::test {
namespace {

// Reads errno, so it has to come before any other call that could change it.
std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_text(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The stream buffers the text, so a refusal by the kernel shows only once it is flushed.
  return static_cast<bool>(out.flush());
}

// Root enters a plain network namespace; anybody else first a user namespace of their own, mapped
// to their own ids, so files made by the test stay theirs.
std::string enter_namespace() {
  if (::geteuid() == 0) return ::unshare(CLONE_NEWNET) == 0 ? "" : os_error("unshare(CLONE_NEWNET)");
  // The ids are read before unshare, since in the new user namespace they have no mapping until
  // the files below are written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return os_error("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
  // The kernel takes an unprivileged gid_map only after setgroups is denied, so this order
  // matters. A map line of "1000 1000 1" maps id 1000 to itself, for one id.
  if (!write_text("/proc/self/setgroups", "deny") ||
      !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
      !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
    return "cannot map the user namespace's ids";
  }
  return "";
}

// Appends one route attribute to the netlink message at the start of `buffer`.
void add_attribute(char* buffer, size_t room, unsigned short type, const void* data, size_t size) {
  nlmsghdr header;
  std::memcpy(&header, buffer, sizeof header);
  const size_t at = NLMSG_ALIGN(header.nlmsg_len);
  // An attribute that does not fit is left out without an error. The three added below are 4 bytes
  // each and take 8 with their header, so the message grows from 28 to 52 bytes and stays within
  // the buffer.
  if (at + RTA_SPACE(size) > room) return;
  rtattr rta{static_cast<unsigned short>(RTA_LENGTH(size)), type};
  std::memcpy(buffer + at, &rta, sizeof rta);
  std::memcpy(buffer + at + RTA_LENGTH(0), data, size);
  header.nlmsg_len = static_cast<uint32_t>(at + RTA_SPACE(size));
  std::memcpy(buffer, &header, sizeof header);
}

// 224.0.0.0/4 over lo with 127.0.0.1 as the source, so that datagrams sent to a group carry an
// address a peer can answer (without a source the kernel would pick none: 127.0.0.1 is host-scoped).
std::string route_multicast_over_loopback() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return os_error("netlink socket");
  struct {
    nlmsghdr header;
    rtmsg route;
    char attributes[64];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_NEWROUTE;
  // NLM_F_ACK makes the kernel answer on success too, so the recv below has something to wait for.
  // NLM_F_EXCL turns an existing route into an error.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
  request.route.rtm_family = AF_INET;
  request.route.rtm_dst_len = 4;
  request.route.rtm_table = RT_TABLE_MAIN;
  request.route.rtm_protocol = RTPROT_BOOT;
  request.route.rtm_scope = RT_SCOPE_LINK;
  request.route.rtm_type = RTN_UNICAST;
  const in_addr dst{htonl(0xE0000000)}, src{htonl(INADDR_LOOPBACK)};
  const int lo = static_cast<int>(::if_nametoindex("lo"));
  char* raw = reinterpret_cast<char*>(&request);
  add_attribute(raw, sizeof request, RTA_DST, &dst, sizeof dst);
  add_attribute(raw, sizeof request, RTA_PREFSRC, &src, sizeof src);
  add_attribute(raw, sizeof request, RTA_OIF, &lo, sizeof lo);
  std::string failure;
  if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) failure = os_error("netlink send");
  char answer[512];
  const ssize_t n = failure.empty() ? ::recv(fd, answer, sizeof answer, 0) : -1;
  if (failure.empty() && n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) failure = os_error("netlink answer");
  if (failure.empty()) {
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
    // An NLMSG_ERROR message with error 0 is the acknowledgement. A failure holds a negative
    // errno, so -EEXIST is turned back into EEXIST for the message.
    if (reply->nlmsg_type == NLMSG_ERROR && err->error != 0) {
      errno = -err->error;
      failure = os_error("adding the multicast route");
    }
  }
  ::close(fd);
  return failure;
}

// lo up with multicast, and the multicast range routed over it.
std::string loopback_with_multicast() {
  // The socket only serves as a handle for the interface ioctls; nothing is sent over it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error("socket");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  std::string failure;
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) failure = os_error("SIOCGIFFLAGS");
  // The flags read above are kept and the two added, as SIOCSIFFLAGS sets the whole word.
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
  if (failure.empty() && ::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) failure = os_error("SIOCSIFFLAGS");
  ::close(fd);
  // The route comes last because the kernel refuses one over an interface that is down.
  return failure.empty() ? route_multicast_over_loopback() : failure;
}

}  // namespace

// The body runs in a copy of the process: what it changes in memory is lost to the caller, and
// only its returned text comes back.
std::string in_private_network(const std::function<std::string()>& body) {
  int report[2];
  // Close-on-exec keeps programs started by the body from holding the write end open, which would
  // keep the parent reading after the child is gone.
  if (::pipe2(report, O_CLOEXEC) != 0) return os_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) return os_error("fork");
  if (pid == 0) {
    ::close(report[0]);
    std::string result = enter_namespace();
    if (result.empty()) result = loopback_with_multicast();
    if (result.empty()) result = body();
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(report[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(result.empty() ? 0 : 1);
  }
  ::close(report[1]);
  // The parent has closed its own write end, so the read below ends when the child's is closed.
  // Reading comes before waitpid because a text larger than the pipe's buffer would block the
  // child while the parent waited for its exit.
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return "lost the child";
  // A child ended by a signal is reported with whatever text it had sent by then.
  if (!WIFEXITED(status)) return "the child died: " + text;
  // A body that ends the process itself with a nonzero code sends no text, and an empty result
  // would pass for success.
  if (WEXITSTATUS(status) != 0 && text.empty()) return "the child failed without saying why";
  return text;
}

}  // namespace qn::test
