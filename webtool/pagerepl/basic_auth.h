// Basic authorisation lines: "Authorization: Basic " (or the proxy's
// "Proxy-Authorization: Basic ") followed by login ":" password in Base64.
// The lines hold credentials: they go into requests only, never into a log.
#ifndef WEBTOOL_PAGEREPL_BASIC_AUTH_H_
#define WEBTOOL_PAGEREPL_BASIC_AUTH_H_

#include <string>
#include <string_view>

namespace pagerepl {

inline constexpr std::string_view kSiteAuthPrefix = "Authorization: Basic ";
inline constexpr std::string_view kProxyAuthPrefix = "Proxy-Authorization: Basic ";

// Base64 without line breaks.
std::string base64_encode(std::string_view data);

// prefix, then the Base64 of login ":" password. Empty for an empty login.
std::string basic_auth_line(std::string_view prefix, std::string_view login, std::string_view password);

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_BASIC_AUTH_H_
