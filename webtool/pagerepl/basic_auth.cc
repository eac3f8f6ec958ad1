/*
 * Builds an HTTP Basic credentials line: login, colon and password are joined, encoded in Base64
 * and appended to the caller's prefix.
 */
#include "webtool/pagerepl/basic_auth.h"

namespace pagerepl {

std::string base64_encode(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // The casts keep bytes above 0x7f from sign-extending over their neighbours' bits. "a:b"
    // becomes 0x613a62, cut into 24, 19, 41 and 34, which gives "YTpi".
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=": "a" becomes "YQ==".
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string basic_auth_line(std::string_view prefix, std::string_view login, std::string_view password) {
  if (login.empty()) return {};
  std::string pair(login);
  pair += ':';
  pair += password;
  return std::string(prefix) + base64_encode(pair);
}

}  // namespace pagerepl
