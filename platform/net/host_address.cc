/*
 * Converts IPv4 addresses between text, a network-order word and the HostAddress byte array; the
 * word is copied byte for byte, so it must already be in network order.
 */
#include "platform/net/host_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace kronet {

HostAddress HostAddress::Ipv4(uint32_t network_order) {
  HostAddress a;
  a.family = kFamilyIpv4;
  a.length = 4;
  std::memcpy(a.bytes.data(), &network_order, 4);
  return a;
}

HostAddress HostAddress::Loopback() { return Ipv4(htonl(INADDR_LOOPBACK)); }

// An address of any other length, such as a default one, gives an empty text.
std::string HostAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (family == kFamilyIpv6 && length == 16) {
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  } else if (length == 4) {
    inet_ntop(AF_INET, bytes.data(), text, sizeof text);
  }
  return text;
}

std::optional<uint32_t> ParseDottedQuad(std::string_view text) {
  uint32_t value = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t digits = 0;
    uint32_t number = 0;
    // Stops after three digits, so in "0001" the fourth is left over and fails the next test for a
    // dot or the end.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
      number = number * 10 + static_cast<uint32_t>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || number > 255) return std::nullopt;
    value = (value << 8) | number;
  }
  if (pos != text.size()) return std::nullopt;
  return htonl(value);
}

}  // namespace kronet
