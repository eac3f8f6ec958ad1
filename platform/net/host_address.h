// One network address of a host, as a lookup gives it.
#ifndef PLATFORM_NET_HOST_ADDRESS_H_
#define PLATFORM_NET_HOST_ADDRESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kronet {

inline constexpr int kFamilyIpv4 = 2;  // the socket library's address family number
inline constexpr int kFamilyIpv6 = 23;

struct HostAddress {
  int family = kFamilyIpv4;
  size_t length = 0;                // 4 for IPv4, 16 for IPv6
  std::array<uint8_t, 16> bytes{};  // network byte order

  static HostAddress Ipv4(uint32_t network_order);
  static HostAddress Loopback();  // 127.0.0.1
  std::string ToString() const;   // dotted or colon form
};

// Reads four dot-separated decimal numbers, each 0 to 255, as an IPv4
// address in network byte order; none for any other text.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

}  // namespace kronet

#endif  // PLATFORM_NET_HOST_ADDRESS_H_
