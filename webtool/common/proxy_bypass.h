// The proxy bypass list: which hosts are reached directly, not through the
// upstream proxy.
//
// The list holds entries separated by ';', ',' or blanks:
//   "<local>"        every host name without a dot;
//   "name"           that host only (a whole name, case-blind);
//   ".domain"        every host inside that domain;
//   a pattern with '*', each '*' standing for any run of characters
//                    ("*.example.com", "10.0.*").
// An entry never matches because it merely contains the host or the host
// contains it. Ports are ignored on both sides.
#ifndef WEBTOOL_COMMON_PROXY_BYPASS_H_
#define WEBTOOL_COMMON_PROXY_BYPASS_H_

#include <string_view>

namespace webtool {

inline constexpr std::string_view kLocalBypassEntry = "<local>";

// True when a request for host (which may begin with "http://" and end with
// ":port") goes directly under the bypass list.
bool proxy_bypass_matches(std::string_view host, std::string_view bypass_list);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_PROXY_BYPASS_H_
