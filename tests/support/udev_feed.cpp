/*
 * Multicasts a made-up USB device event in udevd's message format, so that libudev monitors
 * listening in the same network namespace see a device come or go. announce_usb_device joins the
 * properties into one block, puts a header with the filter hashes before it and sends both as a
 * single netlink datagram. It returns an empty string on success, otherwise the step that failed
 * and the system's reason.
 */
#include "support/udev_feed.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qn::test {
namespace {

// The header udevd puts before a device's properties; the monitors' socket filters read the
// magic and the two hashes (in network order) to let through only what they asked for.
struct UdevHeader {
  char prefix[8];
  uint32_t magic;
  uint32_t header_size;
  uint32_t properties_off;
  uint32_t properties_len;
  uint32_t filter_subsystem_hash;
  uint32_t filter_devtype_hash;
  // Both halves stay zero here, as the device carries no tags.
  uint32_t filter_tag_bloom_hi;
  uint32_t filter_tag_bloom_lo;
};

constexpr uint32_t UDEV_MAGIC = 0xfeedcafe;
constexpr uint32_t UDEV_GROUP = 2;  // the kernel's own messages go to group 1

// MurmurHash2 with seed 0, the hash udev filters on.
uint32_t murmur2(const std::string& text) {
  constexpr uint32_t m = 0x5bd1e995;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = text.size();
  // The seed of 0 leaves the length alone as the starting value.
  uint32_t h = static_cast<uint32_t>(len);
  while (len >= 4) {
    uint32_t k = 0;
    std::memcpy(&k, data, 4);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = h * m ^ k;
    data += 4;
    len -= 4;
  }
  // Mixes in the 1 to 3 bytes left over. "usb" is hashed wholly here, while "usb_device" (10
  // bytes) takes two rounds above and leaves two bytes.
  switch (len) {
    case 3:
      h ^= static_cast<uint32_t>(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace

std::string announce_usb_device(bool added) {
  // Shared by all calls and atomic, so each event gets a number of its own, the first being 1001.
  static std::atomic<uint64_t> seqnum{1000};
  std::string properties;
  for (const std::string& p :
       {std::string("ACTION=") + (added ? "add" : "remove"), std::string("DEVPATH=/devices/pci0000:00/usb1/1-9"),
        std::string("SUBSYSTEM=usb"), std::string("DEVTYPE=usb_device"), std::string("PRODUCT=5a5a/1/100"),
        "SEQNUM=" + std::to_string(++seqnum)}) {
    properties += p;
    // Every property ends in a null byte, the last one included, and properties_len counts them
    // all.
    properties += '\0';
  }
  UdevHeader header{};
  // Eight bytes take in the literal's own terminator.
  std::memcpy(header.prefix, "libudev", 8);
  header.magic = htonl(UDEV_MAGIC);
  // Sizes and offsets stay in host order, unlike the magic and hashes. The header is 40 bytes (8 +
  // 8 * 4), so the properties begin at offset 40.
  header.header_size = sizeof header;
  header.properties_off = sizeof header;
  header.properties_len = static_cast<uint32_t>(properties.size());
  header.filter_subsystem_hash = htonl(murmur2("usb"));
  header.filter_devtype_hash = htonl(murmur2("usb_device"));
  std::vector<char> message(sizeof header + properties.size());
  std::memcpy(message.data(), &header, sizeof header);
  std::memcpy(message.data() + sizeof header, properties.data(), properties.size());

  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return std::string("netlink socket: ") + std::strerror(errno);
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = UDEV_GROUP;
  const ssize_t n = ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // Saved at once, since close() may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(message.size()))
    return std::string("sending to the udev group: ") + std::strerror(error);
  return "";
}

}  // namespace qn::test
