/*
 * Tries the text as IPv4 first and then as IPv6, with v6 telling which form filled the bytes;
 * nullopt when neither parses.
 */
#include <arpa/inet.h>

#include <string>

#include "platform/net.h"

namespace qn::platform {

std::optional<IpAddressBytes> parse_ip_address(std::string_view text) {
  const std::string zero_ended(text);
  IpAddressBytes address;
  if (::inet_pton(AF_INET, zero_ended.c_str(), address.bytes.data()) == 1) return address;
  address.v6 = true;
  if (::inet_pton(AF_INET6, zero_ended.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

}  // namespace qn::platform
